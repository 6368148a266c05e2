// What a URDF robot's joints are and what they met: one line per joint at start-up,
// and at the end the steps each joint spent beyond its effort and velocity limits.
#include <ostream>

#include "urdf/urdf_robot.h"

// The URDF kind of a graph joint built from URDF.
static const char* kindOf(const DCJoint& j) {
  if (j.jointType == DCJoint::slider) return "prismatic";
  return j.hi > j.lo ? "revolute" : "continuous";
}

// One line per joint in state order: index, name, kind, stops, limits, damping, friction.
void describeUrdfJoints(const DCGraph& graph, std::ostream& os) {
  unsigned i = 0;
  for (uint32_t k = 0; k < graph.edgeCount; k++) {
    const DCGraph::Edge* e = graph.edges(k);
    const DCJoint& j = e->payload;
    os << "joint " << i++ << ": `" << j.name << "' " << kindOf(j) << " from `" << e->from->payload.name
       << "' to `" << e->to->payload.name << "'";
    if (j.hi > j.lo) os << ", range [" << j.lo << ", " << j.hi << "]";
    if (j.effortLimit > 0) os << ", effort " << j.effortLimit;
    if (j.velocityLimit > 0) os << ", velocity " << j.velocityLimit;
    if (j.damping > 0) os << ", damping " << j.damping;
    if (j.friction > 0) os << ", friction " << j.friction;
    os << "\n";
  }
  os.flush();
}

// Per joint with limits: the steps whose torque exceeded the effort limit and whose
// velocity exceeded the velocity limit, of steps steps.
void reportJointLimits(const DCGraph& graph, uint64_t steps, bool clamped, std::ostream& os) {
  os << "steps beyond the joint limits (of " << steps << " steps"
     << (clamped ? "; torques clamped to the effort limit" : "; torques not clamped") << "):\n";
  unsigned i = 0;
  for (uint32_t k = 0; k < graph.edgeCount; k++) {
    const DCJoint& j = graph.edges(k)->payload;
    if (j.jointType == DCJoint::fixed) continue;
    os << "  joint " << i++ << " `" << j.name << "': effort " << j.effortExceeded << ", velocity "
       << j.velocityExceeded << "\n";
  }
  os.flush();
}
