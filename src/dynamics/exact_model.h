// The exact inverse dynamics of the simulated robot: a rigid-body model built
// from the physics world as it stands after buildWorld (every engine body's mass,
// centre of mass and inertia tensor, every joint's frame and axis, the world's
// gravity), evaluated by recursive Newton-Euler (Orocos KDL).
//
//   tau(q, qd, qdd) = M(q) qdd + c(q, qd) + g(q) + D qd
//
// with D the joints' viscous damping (of a URDF's <dynamics damping>; a joint's Coulomb
// friction is not part of the model).
// Joint coordinates follow the run's joint state layout (joints in id order; a
// universal joint gives two, about its x axis and then its turned y axis; a fixed
// joint none). Positive torques drive joints positively, as applyJointTorques
// hands them to the engine. Contacts are not part of the model.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "array/array.h"
#include "ode/dcgraph.h"


namespace QV {

struct ExactModelData;  // the rigid-body tree and its solver

class ExactModel {
 public:
  // The model of graph as built in world; the robot must hang from bodies fixed to
  // the world (a free body, or a body with two parent joints, stops with a message).
  ExactModel(const DCGraph& graph, dWorldID world);
  ~ExactModel();

  // number of joint coordinates n
  uint32_t dofCount() const { return n; }

  // tau := M(q) qdd + c(q, qd) + g(q) + D qd, each of n values
  void inverseDynamics(const double* q, const double* qd, const double* qdd, double* tau);

  // rows of tau := the inverse dynamics of the rows (q_1 qd_1 qdd_1 ... q_n qd_n qdd_n)
  // of inputs, the run's sample layout
  void inverseDynamicsOfSamples(const Array<double>& inputs, Array<double>& tau);

  // M := the joint-space mass matrix at q (n x n)
  void massMatrix(const double* q, Array<double>& M);

  // g := the gravity torque at q
  void gravity(const double* q, double* g);

  // c := the Coriolis and centrifugal torque at (q, qd), with the damping torque D qd
  void coriolis(const double* q, const double* qd, double* c);

 private:
  uint32_t n = 0;
  std::unique_ptr<ExactModelData> data;
  std::vector<double> damping;               // viscous damping per joint coordinate
  std::vector<double> zeros, unit, scratch;  // n values each
};

// True when graph can be modelled exactly (every root body fixed to the world, one parent
// joint per body); otherwise false with the reason.
bool exactModelFits(const DCGraph& graph, std::string& reason);

}  // namespace QV
