// Effort and velocity limits of URDF joints: every step the torque (force) handed to
// a joint and the joint's last velocity are compared with its limits and the steps
// beyond them are counted; on request the torque is clamped to the effort limit.
#include <cmath>

#include "sim/physics_world.h"
#include "std/check.h"

// Counts the steps beyond each joint's limits and, with clamp, limits |u| to the effort limit.
void checkJointLimits(DCGraph& graph, QV::Array<double>& u, bool clamp) {
  uint32_t i = 0;
  for (uint32_t k = 0; k < graph.edgeCount; k++) {
    DCJoint& j = graph.edges(k)->payload;
    if (j.jointType == DCJoint::fixed) continue;
    if (j.jointType == DCJoint::universal) {
      i += 2;
      continue;
    }
    double& t = u(i);
    if (j.effortLimit > 0 && std::fabs(t) > j.effortLimit) {
      j.effortExceeded++;
      if (clamp) t = t > 0 ? j.effortLimit : -j.effortLimit;
    }
    if (j.velocityLimit > 0 && std::fabs(j.rate) > j.velocityLimit) j.velocityExceeded++;
    i += 1;
  }
  QV_CHECK(i == u.N(), "wrong dimensionality");
}

// True when some joint has an effort or a velocity limit.
bool hasJointLimits(const DCGraph& graph) {
  for (uint32_t k = 0; k < graph.edgeCount; k++) {
    const DCJoint& j = graph.edges(k)->payload;
    if (j.effortLimit > 0 || j.velocityLimit > 0) return true;
  }
  return false;
}
