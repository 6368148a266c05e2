// The checks of the values handed to the physics engine and handed back by it:
// the robot file's frames when they are read, the body states after every step.
#include "sim/engine_bounds.h"

#include <ode/ode.h>

#include <cmath>
#include <ostream>

#include "std/check.h"

// true when all three components are finite and within bound
static bool withinBound(const geo3d::Vector& v, double bound) {
  return withinBound(v.x, bound) && withinBound(v.y, bound) && withinBound(v.z, bound);
}

// true when all four components are finite
static bool isFinite(const geo3d::Quaternion& q) {
  return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// n engine numbers, written "(a b c)"
struct EngineValues {
  const dReal* v;
  int n;
};

// "(v0 v1 ...)"
static std::ostream& operator<<(std::ostream& os, const EngineValues& e) {
  os << '(';
  for (int i = 0; i < e.n; i++) os << (i ? " " : "") << e.v[i];
  return os << ')';
}

// Stops with status 2 naming the frame part and its value unless it lies within bound.
static void checkFramePart(const geo3d::Vector& v, double bound, const char* record,
                           const std::string& name, const char* part, const char* what,
                           const char* unit) {
  if (withinBound(v, bound)) return;
  QV_USAGE_HALT(record << " `" << name << "': " << part << " " << what << " " << v
                       << " lies beyond the bound " << bound << " " << unit
                       << " that the physics engine can take");
}

// Frame of a robot record: finite rotation, translation and velocities within the bounds.
void checkRobotFrame(const geo3d::Frame& f, const char* record, const std::string& name,
                     const char* part) {
  if (!isFinite(f.rot))
    QV_USAGE_HALT(record << " `" << name << "': " << part << " rotation " << f.rot << " is not finite");
  checkFramePart(f.pos, largestLength, record, name, part, "translation", "m");
  checkFramePart(f.vel, largestSpeed, record, name, part, "velocity", "m/s");
  checkFramePart(f.angvel, largestSpeed, record, name, part, "angular velocity", "rad/s");
}

// Stops naming the body, the quantity and the step unless v (n values) lies within bound.
static void checkBodyValue(const dReal* v, int n, double bound, const DCBody& body,
                           const char* what, const char* unit, uint64_t step) {
  bool finite = true, within = true;
  for (int i = 0; i < n; i++) {
    finite = finite && std::isfinite(v[i]);
    within = within && withinBound(v[i], bound);
  }
  if (within) return;
  EngineValues shown{v, n};
  if (!finite)
    QV_HALT("the physics engine's state after step " << step << " is not finite: body `" << body.name
                                                     << "' " << what << " " << shown);
  QV_HALT("the physics engine's state after step "
          << step << " has blown up: body `" << body.name << "' " << what << " " << shown
          << " lies beyond the bound " << bound << " " << unit
          << " (the torques were too large for the robot, or the step too long)");
}

// Every engine body after a step: position within largestLength, a finite orientation,
// linear and angular velocity within largestSpeed.
void checkEngineState(const DCGraph& graph, uint64_t step) {
  for (const DCGraph::Node* n = graph.first; n; n = n->next) {
    const DCBody& body = n->payload;
    dBodyID b = body.engineBody;
    checkBodyValue(dBodyGetPosition(b), 3, largestLength, body, "position", "m", step);
    checkBodyValue(dBodyGetQuaternion(b), 4, 2, body, "orientation", "", step);
    checkBodyValue(dBodyGetLinearVel(b), 3, largestSpeed, body, "velocity", "m/s", step);
    checkBodyValue(dBodyGetAngularVel(b), 3, largestSpeed, body, "angular velocity", "rad/s", step);
  }
}
