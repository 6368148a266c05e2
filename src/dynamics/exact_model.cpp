#include "src/dynamics/exact_model.h"

#include <cmath>
#include <random>

#include <kdl/jntarray.hpp>
#include <kdl/tree.hpp>
#include <kdl/treeidsolver_recursive_newton_euler.hpp>

#include "sim/mesh_body.h"
#include "sim/physics_world.h"
#include "std/check.h"

namespace QV {

struct ExactModelData {
  KDL::Tree tree{"world"};
  std::unique_ptr<KDL::TreeIdSolver_RNE> solver;
  KDL::JntArray q, qd, qdd, tau;  // in the tree's joint order
  KDL::WrenchMap noWrenches;
  std::vector<unsigned> treeIndex;  // joint coordinate i -> the tree's joint number
};

// The rigid frame of a geo3d frame (its scale left out).
static KDL::Frame toKdl(const geo3d::Frame& f) {
  return KDL::Frame(KDL::Rotation::Quaternion(f.rot.x, f.rot.y, f.rot.z, f.rot.w),
                    KDL::Vector(f.pos.x, f.pos.y, f.pos.z));
}

// The world frame of the engine body of body: at its centre of mass.
static KDL::Frame engineFrame(const DCBody& body) {
  const dReal* p = dBodyGetPosition(body.engineBody);
  const dReal* r = dBodyGetQuaternion(body.engineBody);
  return KDL::Frame(KDL::Rotation::Quaternion(r[1], r[2], r[3], r[0]), KDL::Vector(p[0], p[1], p[2]));
}

// The engine body's mass and inertia about its centre of mass, in its own frame.
static KDL::RigidBodyInertia engineInertia(const DCBody& body) {
  dMass m;
  dBodyGetMass(body.engineBody, &m);
  const dReal* I = m.I;  // 3 x 4, row-major
  return KDL::RigidBodyInertia(
      m.mass, KDL::Vector(m.c[0], m.c[1], m.c[2]),
      KDL::RotationalInertia(I[0], I[5], I[10], I[1], I[2], I[6]));
}

// The inertia of link k changed as change says: mass scale, shift along the body's z axis,
// relative errors; p is the link's parent joint in the body's frame.
static KDL::RigidBodyInertia changedInertia(const KDL::RigidBodyInertia& exact, uint32_t k,
                                            const InertialChange& change, const KDL::Vector& p) {
  double m = exact.getMass();
  KDL::Vector c = exact.getCOG();
  // the rotational inertia about the centre of mass (KDL keeps it about the frame's origin)
  KDL::RotationalInertia Io = exact.getRotationalInertia();
  const double* o = Io.data;  // 3 x 3, row-major
  double I[6] = {o[0] - m * (c.y() * c.y() + c.z() * c.z()), o[4] - m * (c.x() * c.x() + c.z() * c.z()),
                 o[8] - m * (c.x() * c.x() + c.y() * c.y()), o[1] + m * c.x() * c.y(),
                 o[2] + m * c.x() * c.z(), o[5] + m * c.y() * c.z()};
  // 1. the mass scale on mass and inertia, the shift along z
  double s = change.massScale.N() ? change.massScale(k) : 1.0;
  double d = change.comShift.N() ? change.comShift(k) : 0.0;
  m *= s;
  for (double& x : I) x *= s;
  KDL::Vector lever = c - p;
  c = c + KDL::Vector(0, 0, d);
  // 2. the relative errors: mass, centre of mass (relative to its distance from the joint), inertia
  if (change.relativeError.N()) {
    const Array<double>& e = change.relativeError;
    double r = lever.Norm();
    m *= 1 + e(k, 0);
    c = c + KDL::Vector(e(k, 1) * r, e(k, 2) * r, e(k, 3) * r);
    for (int i = 0; i < 6; i++) I[i] *= 1 + e(k, 4 + i);
  }
  return KDL::RigidBodyInertia(m, c, KDL::RotationalInertia(I[0], I[1], I[2], I[3], I[4], I[5]));
}

// One link per joint: the body it hangs.
uint32_t linkCount(const DCGraph& graph) { return graph.edgeCount; }

// Uniform draws in [-size, size] from the 64-bit Mersenne twister, whose output the
// standard fixes, mapped by the top 53 bits.
void drawRelativeErrors(uint32_t links, double size, uint64_t seed, Array<double>& errors) {
  std::mt19937_64 generator(seed);
  errors.resize(links, 10);
  for (uint32_t i = 0; i < errors.N(); i++) {
    double u = (double)(generator() >> 11) * (1.0 / 9007199254740992.0);  // in [0, 1)
    errors.elements[i] = size * (2 * u - 1);
  }
}

// The segment name of a body: its id, since body names need not be unique.
static std::string segmentName(const DCGraph::Node* node) { return "body" + std::to_string(node->id); }

bool exactModelFits(const DCGraph& graph, std::string& reason) {
  for (DCGraph::Node* node = graph.first; node; node = node->next) {
    const DCBody& b = node->payload;
    if (!node->firstIn && !b.isFixed) {
      reason = "body `" + b.name + "' is free (no joint holds it and it is not fixed to the world)";
      return false;
    }
    if (node->firstIn && node->firstIn->nextIn) {
      reason = "body `" + b.name + "' has more than one parent joint (a closed chain)";
      return false;
    }
    if (node->firstIn && b.isFixed) {
      reason = "body `" + b.name + "' is fixed to the world and also has a parent joint";
      return false;
    }
  }
  return true;
}

// Adds the segment of the joint e (into its child body) to the tree, hung from the parent's
// segment, then the child's own children; coordinate numbers go to treeIndex by joint id.
//   P := parent-side joint frame (world), E_p, E_c := engine frames of parent and child,
//   at the current joint value q0:  E_c = P o motion(q0) o T,
//   the segment's pose at q:  (E_p^-1 P) o motion(q) o T.
static void addJointSegments(const DCGraph::Edge* e, const Array<double>& q0, const Array<uint32_t>& first,
                             const InertialChange* change, KDL::Tree& tree) {
  const DCJoint& j = e->payload;
  const DCBody& parent = e->from->payload;
  const DCBody& child = e->to->payload;

  // frames of the joint at its current value
  geo3d::Frame jointFrame = parent.frame;
  jointFrame.append(j.parentToJoint);
  KDL::Frame P = engineFrame(parent).Inverse() * toKdl(jointFrame);  // in the parent's segment
  KDL::Frame Pw = toKdl(jointFrame);
  KDL::Frame Ec = engineFrame(child);
  uint32_t i = first(e->id);
  std::string hook = segmentName(e->from), name = segmentName(e->to);
  KDL::RigidBodyInertia inertia = engineInertia(child);
  if (change) {
    KDL::Frame motion = j.jointType == DCJoint::slider ? KDL::Frame(KDL::Vector(q0(i), 0, 0))
                        : j.jointType == DCJoint::universal
                            ? KDL::Frame(KDL::Rotation::RotX(q0(i)) * KDL::Rotation::RotY(q0(i + 1)))
                        : j.jointType == DCJoint::fixed ? KDL::Frame::Identity()
                                                        : KDL::Frame(KDL::Rotation::RotX(q0(i)));
    KDL::Vector jointInChild = Ec.Inverse() * (Pw * motion).p;
    inertia = changedInertia(inertia, e->id, *change, jointInChild);
  }

  switch (j.jointType) {
    case DCJoint::fixed: {
      KDL::Frame T = engineFrame(parent).Inverse() * Ec;
      tree.addSegment(KDL::Segment(name, KDL::Joint(KDL::Joint::None), T, inertia), hook);
      break;
    }
    case DCJoint::universal: {
      // about x, into a massless segment; then about the turned y axis
      KDL::Frame motion = KDL::Frame(KDL::Rotation::RotX(q0(i)) * KDL::Rotation::RotY(q0(i + 1)));
      KDL::Frame T = (Pw * motion).Inverse() * Ec;
      KDL::Joint jx(name + "_x", P.p, P.M * KDL::Vector(1, 0, 0), KDL::Joint::RotAxis);
      tree.addSegment(KDL::Segment(name + "_x", jx, P), hook);
      KDL::Joint jy(name + "_y", KDL::Vector::Zero(), KDL::Vector(0, 1, 0), KDL::Joint::RotAxis);
      tree.addSegment(KDL::Segment(name, jy, T, inertia), name + "_x");
      break;
    }
    case DCJoint::slider: {
      KDL::Frame motion(KDL::Vector(q0(i), 0, 0));
      KDL::Frame T = (Pw * motion).Inverse() * Ec;
      KDL::Joint js(name, P.p, P.M * KDL::Vector(1, 0, 0), KDL::Joint::TransAxis);
      tree.addSegment(KDL::Segment(name, js, P * T, inertia), hook);
      break;
    }
    default: {
      KDL::Frame motion(KDL::Rotation::RotX(q0(i)));
      KDL::Frame T = (Pw * motion).Inverse() * Ec;
      KDL::Joint jh(name, P.p, P.M * KDL::Vector(1, 0, 0), KDL::Joint::RotAxis);
      tree.addSegment(KDL::Segment(name, jh, P * T, inertia), hook);
      break;
    }
  }
  for (const DCGraph::Edge* c = e->to->firstOut; c; c = c->nextOut)
    addJointSegments(c, q0, first, change, tree);
}

// Builds the tree from the world's current pose: fixed bodies hang from the world, every
// joint below them in tree order.
ExactModel::ExactModel(const DCGraph& graph, dWorldID world, const InertialChange* change)
    : data(new ExactModelData) {
  std::string reason;
  if (!exactModelFits(graph, reason)) QV_HALT("the exact model cannot be built: " << reason);
  uint32_t L = linkCount(graph);
  if (change) {
    QV_CHECK(change->massScale.N() == 0 || change->massScale.N() == L,
             "the inertial change has " << change->massScale.N() << " mass scales for " << L << " links");
    QV_CHECK(change->comShift.N() == 0 || change->comShift.N() == L,
             "the inertial change has " << change->comShift.N() << " shifts for " << L << " links");
    QV_CHECK(change->relativeError.N() == 0 ||
                 (change->relativeError.d0() == L && change->relativeError.d1() == 10),
             "the inertial change's relative errors are not " << L << " x 10");
  }

  // 1. the current joint values and each joint's first coordinate
  DCGraph& g = const_cast<DCGraph&>(graph);
  Array<double> q0, qd0;
  readJointState(g, q0, qd0);
  n = q0.N();
  Array<uint32_t> first(graph.edgeCount);
  uint32_t i = 0;
  for (uint32_t k = 0; k < graph.edgeCount; k++) {
    first(k) = i;
    unsigned type = graph.edges(k)->payload.jointType;
    i += type == DCJoint::universal ? 2 : type == DCJoint::fixed ? 0 : 1;
  }

  // 2. fixed bodies at their world frames, the joints below them
  for (DCGraph::Node* node = graph.first; node; node = node->next) {
    if (node->firstIn) continue;
    data->tree.addSegment(KDL::Segment(segmentName(node), KDL::Joint(KDL::Joint::None),
                                       engineFrame(node->payload), engineInertia(node->payload)),
                          "world");
    for (const DCGraph::Edge* e = node->firstOut; e; e = e->nextOut)
      addJointSegments(e, q0, first, change, data->tree);
  }
  QV_CHECK(data->tree.getNrOfJoints() == n,
           "the exact model has " << data->tree.getNrOfJoints() << " joints, the robot " << n);

  // 3. coordinate i -> the tree's joint number
  data->treeIndex.assign(n, 0);
  for (uint32_t k = 0; k < graph.edgeCount; k++) {
    const DCGraph::Edge* e = graph.edges(k);
    unsigned type = e->payload.jointType;
    if (type == DCJoint::fixed) continue;
    std::string name = segmentName(e->to);
    if (type == DCJoint::universal) {
      data->treeIndex[first(k)] = data->tree.getSegment(name + "_x")->second.q_nr;
      data->treeIndex[first(k) + 1] = data->tree.getSegment(name)->second.q_nr;
    } else {
      data->treeIndex[first(k)] = data->tree.getSegment(name)->second.q_nr;
    }
  }

  // 4. the solver with the world's gravity, its arrays and ours
  dVector3 gravity;
  dWorldGetGravity(world, gravity);
  data->solver.reset(
      new KDL::TreeIdSolver_RNE(data->tree, KDL::Vector(gravity[0], gravity[1], gravity[2])));
  for (KDL::JntArray* a : {&data->q, &data->qd, &data->qdd, &data->tau}) a->resize(n);
  // 5. the viscous damping of every joint coordinate (a URDF joint's <dynamics damping>)
  damping.assign(n, 0);
  for (uint32_t k = 0; k < graph.edgeCount; k++) {
    const DCJoint& j = graph.edges(k)->payload;
    if (j.jointType != DCJoint::fixed && j.jointType != DCJoint::universal) damping[first(k)] = j.damping;
  }
  zeros.assign(n, 0);
  unit.assign(n, 0);
  scratch.assign(n, 0);
}

ExactModel::~ExactModel() = default;

// tau := M(q) qdd + c(q, qd) + g(q) by recursive Newton-Euler.
void ExactModel::inverseDynamics(const double* q, const double* qd, const double* qdd, double* tau) {
  ExactModelData& d = *data;
  for (uint32_t i = 0; i < n; i++) {
    unsigned t = d.treeIndex[i];
    d.q(t) = q[i];
    d.qd(t) = qd[i];
    d.qdd(t) = qdd[i];
  }
  solve(tau);
}

// The same for (q_i, qd_i, qdd_i) interleaved per joint, read in place.
void ExactModel::inverseDynamicsOfRow(const double* row, double* tau) {
  ExactModelData& d = *data;
  for (uint32_t i = 0; i < n; i++) {
    unsigned t = d.treeIndex[i];
    d.q(t) = row[3 * i];
    d.qd(t) = row[3 * i + 1];
    d.qdd(t) = row[3 * i + 2];
  }
  solve(tau);
}

// tau := the solver's torques of the state in the tree's arrays, in coordinate order.
void ExactModel::solve(double* tau) {
  ExactModelData& d = *data;
  int status = d.solver->CartToJnt(d.q, d.qd, d.qdd, d.noWrenches, d.tau);
  QV_CHECK(status >= 0, "the exact model's inverse dynamics failed (" << status << ")");
  // tau_i += d_i qd_i: the torque that the joint's viscous damping takes
  for (uint32_t i = 0; i < n; i++) tau[i] = d.tau(d.treeIndex[i]) + damping[i] * d.qd(d.treeIndex[i]);
}

// Rows of the inverse dynamics of the sample rows (q_i, qd_i, qdd_i interleaved per joint).
void ExactModel::inverseDynamicsOfSamples(const Array<double>& inputs, Array<double>& tau) {
  uint32_t rows = inputs.N() ? inputs.d0() : 0;
  tau.resize(rows, n);
  for (uint32_t r = 0; r < rows; r++) inverseDynamicsOfRow(&inputs(r, 0), &tau(r, 0));
}

// g := tau(q, 0, 0) (damping takes nothing at rest).
void ExactModel::gravity(const double* q, double* g) { inverseDynamics(q, zeros.data(), zeros.data(), g); }

// c := tau(q, qd, 0) - g(q).
void ExactModel::coriolis(const double* q, const double* qd, double* c) {
  inverseDynamics(q, qd, zeros.data(), c);
  gravity(q, scratch.data());
  for (uint32_t i = 0; i < n; i++) c[i] -= scratch[i];
}

// Column k of M := tau(q, 0, e_k) - g(q).
void ExactModel::massMatrix(const double* q, Array<double>& M) {
  M.resize(n, n);
  std::vector<double> g(n), column(n);
  gravity(q, g.data());
  for (uint32_t k = 0; k < n; k++) {
    unit.assign(n, 0);
    unit[k] = 1;
    inverseDynamics(q, zeros.data(), unit.data(), column.data());
    for (uint32_t i = 0; i < n; i++) M(i, k) = column[i] - g[i];
  }
}

}  // namespace QV
