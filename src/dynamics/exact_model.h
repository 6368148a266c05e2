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
#include "sim/dcgraph.h"


namespace QV {

struct ExactModelData;  // the rigid-body tree and its solver

// Changed inertial parameters of the robot's links, as a CAD model that is only roughly
// right would have them. The links are the bodies the joints hang, in joint order; a
// link's own axis is its body's z axis (the axis of a capsule or cylinder).
//   m' = s m (1 + e_m),  I' = s I (1 + e_I) entry by entry,
//   c' = c + d z + e_c |c - p|  (p: the link's parent joint, per component),
// s the link's mass scale, d its shift along its own axis, e_* its relative errors.
struct InertialChange {
  Array<double> massScale;  // L factors: mass and inertia of each link times this
  Array<double> comShift;   // L shifts in metres of each centre of mass along the link's z axis
  // L x 10 relative errors (mass, centre of mass x y z, Ixx Iyy Izz Ixy Ixz Iyz); empty: none
  Array<double> relativeError;
};

// Number of links of graph: the bodies its joints hang, one per joint.
uint32_t linkCount(const DCGraph& graph);

// errors := L x 10 relative errors, each drawn uniformly from [-size, size] by a generator
// seeded with seed, in row order (the same seed gives the same errors everywhere).
void drawRelativeErrors(uint32_t links, double size, uint64_t seed, Array<double>& errors);

class ExactModel {
 public:
  // The model of graph as built in world; the robot must hang from bodies fixed to
  // the world (a free body, or a body with two parent joints, stops with a message).
  // With change, the links' inertial parameters are changed as it says (null: exact).
  ExactModel(const DCGraph& graph, dWorldID world, const InertialChange* change = nullptr);
  ~ExactModel();

  // number of joint coordinates n
  uint32_t dofCount() const { return n; }

  // tau := M(q) qdd + c(q, qd) + g(q) + D qd, each of n values
  void inverseDynamics(const double* q, const double* qd, const double* qdd, double* tau);

  // tau := the inverse dynamics of one sample row (q_1 qd_1 qdd_1 ... q_n qd_n qdd_n)
  void inverseDynamicsOfRow(const double* row, double* tau);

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
  void solve(double* tau);  // tau := the solver's torques of the state in data's arrays
  std::vector<double> zeros, unit, scratch;  // n values each
};

// True when graph can be modelled exactly (every root body fixed to the world, one parent
// joint per body); otherwise false with the reason.
bool exactModelFits(const DCGraph& graph, std::string& reason);

}  // namespace QV
