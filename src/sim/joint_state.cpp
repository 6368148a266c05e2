// Joint state: torques handed to the engine joints, body frames and joint
// motions brought up to date from the engine, joint positions and velocities
// read from the joint motions, and the angular motors switched off.
#include <cmath>

#include "sim/engine_bounds.h"
#include "sim/mesh_body.h"
#include "sim/physics_world.h"
#include "std/check.h"

// Number of joint state entries: 2 per universal, 0 per fixed, 1 per other joint.
unsigned jointDofCount(const DCGraph& graph) {
  unsigned n = 0;
  for (uint32_t i = 0; i < graph.edgeCount; i++) {
    unsigned type = graph.edges(i)->payload.jointType;
    n += type == DCJoint::universal ? 2 : type == DCJoint::fixed ? 0 : 1;
  }
  return n;
}

// Adds -u to the engine joints in id order: the engine turns the parent
// positively and the child negatively, so a positive u drives the joint positively.
// A torque that is not finite or beyond largestJointTorque stops before any is added.
// A joint with damping d also gets the viscous torque -d qd of its last read velocity.
void applyJointTorques(DCGraph& graph, const QV::Array<double>& u) {
  for (uint32_t k = 0; k < u.N(); k++)
    QV_CHECK(withinBound(u.elements[k], largestJointTorque),
             "torque " << u.elements[k] << " of joint coordinate " << k << " is beyond the bound "
                       << largestJointTorque << " N·m that the physics engine can take");
  uint32_t i = 0;
  for (uint32_t k = 0; k < graph.edgeCount; k++) {
    const DCJoint& j = graph.edges(k)->payload;
    switch (j.jointType) {
      case DCJoint::universal:
        dJointAddUniversalTorques(j.engineJoint, -u(i), -u(i + 1));
        i += 2;
        break;
      case DCJoint::fixed:
        break;
      case DCJoint::slider:
        dJointAddSliderForce(j.engineJoint, -(u(i) - j.damping * j.rate));
        i += 1;
        break;
      default:
        dJointAddHingeTorque(j.engineJoint, -(u(i) - j.damping * j.rate));
        i += 1;
        break;
    }
  }
  QV_CHECK(i == u.N(), "wrong dimensionality");
}

// Copies the engine body's position, orientation and velocities into body.frame
// (back from a mesh body's centre of mass: fromEngineFrame); the scale stays.
static void bodyFromEngine(DCBody& body) {
  const dReal* p = dBodyGetPosition(body.engineBody);
  const dReal* q = dBodyGetQuaternion(body.engineBody);
  const dReal* v = dBodyGetLinearVel(body.engineBody);
  const dReal* w = dBodyGetAngularVel(body.engineBody);
  geo3d::Frame e;
  e.pos.set(p[0], p[1], p[2]);
  e.rot = geo3d::Quaternion(q[0], q[1], q[2], q[3]);
  e.vel.set(v[0], v[1], v[2]);
  e.angvel.set(w[0], w[1], w[2]);
  e.scale = body.frame.scale;
  body.frame = fromEngineFrame(body, e);
  QV_CHECK(body.frame.rot.isNormalized(), "quaternion is not normalized!");
}

// Body frames from the engine, then for every joint
// jointMotion := (parent o parentToJoint)^-1 o (child o jointToChild^-1).
void updateFromEngine(DCGraph& graph) {
  // body frames
  for (DCGraph::Node* n = graph.first; n; n = n->next) bodyFromEngine(n->payload);

  // joint motions: child-side joint frame relative to the parent-side joint frame
  for (uint32_t k = 0; k < graph.edgeCount; k++) {
    DCGraph::Edge* e = graph.edges(k);
    DCJoint& j = e->payload;
    geo3d::Frame p = e->from->payload.frame;
    p.append(j.parentToJoint);
    geo3d::Frame c = e->to->payload.frame;
    c.appendInverse(j.jointToChild);
    j.jointMotion.setRelative(p, c);
  }
}

// Joint positions and velocities from the joint motions B, joints in id order:
//   hinge:     q = signed rotation angle of B about x, qd = signed |B.angvel|;
//   universal: q = (2 atan(x/w), 2 atan(y/w)), qd = B.angvel along x and along R(B) y;
//   slider:    q = B.pos.x, qd = B.vel.x;  fixed: no entry.
void readJointState(DCGraph& graph, QV::Array<double>& q, QV::Array<double>& qd) {
  // sizes from the cached count
  if (graph.dofCount < 0) graph.dofCount = (int)jointDofCount(graph);
  q.resize(graph.dofCount);
  qd.resize(graph.dofCount);

  uint32_t i = 0;
  const geo3d::Vector xAxis(1, 0, 0), yAxis(0, 1, 0);
  for (uint32_t k = 0; k < graph.edgeCount; k++) {
    DCJoint& j = graph.edges(k)->payload;
    if (j.isWeld || j.jointType == DCJoint::fixed) continue;
    const geo3d::Frame& B = j.jointMotion;
    switch (j.jointType) {
      case DCJoint::universal: {
        // angles of B = Rx(q0) Ry(q1); rates along x and the turned y axis
        if (std::fabs(B.rot.w) > 1e-15) {
          q(i) = 2 * std::atan(B.rot.x / B.rot.w);
          q(i + 1) = 2 * std::atan(B.rot.y / B.rot.w);
        } else {
          q(i) = M_PI;
          q(i + 1) = M_PI;
        }
        qd(i) = geo3d::dot(B.angvel, xAxis);
        qd(i + 1) = geo3d::dot(B.angvel, B.rot.apply(yAxis));
        i += 2;
        break;
      }
      case DCJoint::slider:
        q(i) = B.pos.x;
        qd(i) = B.vel.x;
        j.rate = qd(i);
        i += 1;
        break;
      default: {
        // rotation angle in (-pi, pi], signed by the axis direction along x
        double angle;
        geo3d::Vector axis;
        B.rot.toAngleAxis(angle, axis);
        if (angle > M_PI) angle -= 2 * M_PI;
        q(i) = geo3d::dot(axis, xAxis) < 0 ? -angle : angle;
        double rate = geo3d::length(B.angvel);
        qd(i) = geo3d::dot(B.angvel, xAxis) < 0 ? -rate : rate;
        j.rate = qd(i);
        i += 1;
        break;
      }
    }
  }
}

// For every body in list order, the first incoming joint with a motor gets force limit 0.
void disableMotors(DCGraph& graph) {
  for (DCGraph::Node* n = graph.first; n; n = n->next) {
    for (DCGraph::Edge* e = n->firstIn; e; e = e->nextIn) {
      const DCJoint& j = e->payload;
      if (j.hasMotor && j.engineMotor) {
        dJointSetAMotorParam(j.engineMotor, dParamFMax, 0);
        break;
      }
    }
  }
}

// Sets every joint motion B from (q, qd), joints in id order, then places the bodies and
// hands their frames to the engine:
//   hinge:     R(B) = Rx(q), B.angvel = qd x;  universal: R(B) = Rx(q0) Ry(q1),
//   B.angvel = qd0 x + qd1 R(B) y;  slider: B.pos = q x, B.vel = qd x;  fixed: unchanged.
void setJointState(DCGraph& graph, const QV::Array<double>& q, const QV::Array<double>& qd) {
  QV_CHECK(q.N() == jointDofCount(graph) && qd.N() == q.N(), "wrong dimensionality");
  const geo3d::Vector xAxis(1, 0, 0), yAxis(0, 1, 0);
  uint32_t i = 0;
  for (uint32_t k = 0; k < graph.edgeCount; k++) {
    DCJoint& j = graph.edges(k)->payload;
    if (j.jointType == DCJoint::fixed) continue;
    geo3d::Frame& B = j.jointMotion;
    B.reset();
    switch (j.jointType) {
      case DCJoint::universal: {
        geo3d::Quaternion ry;
        B.rot.setAngleAxis(q(i), xAxis);
        ry.setAngleAxis(q(i + 1), yAxis);
        B.rotate(ry);
        B.angvel = qd(i) * xAxis + qd(i + 1) * B.rot.apply(yAxis);
        i += 2;
        break;
      }
      case DCJoint::slider:
        B.pos = q(i) * xAxis;
        B.vel = qd(i) * xAxis;
        i += 1;
        break;
      default:
        B.rot.setAngleAxis(q(i), xAxis);
        B.angvel = qd(i) * xAxis;
        i += 1;
        break;
    }
  }
  placeBodies(graph);
  for (DCGraph::Node* n = graph.first; n; n = n->next) bodyToEngine(n->payload);
}
