// The robot alone in its world: building it, stepping it, its joint state, names and stops.
#include "sim/arm.h"

#include <cmath>

#include "sim/engine_bounds.h"
#include "std/check.h"

// Reads the robot with read and builds its world.
void Arm::build(const std::function<void(DCGraph&)>& read) {
  read(graph);
  buildWorld(graph, world);
}

// Motors off, frames and joint state from the engine, zero torques, time 0.
void Arm::start() {
  disableMotors(graph);
  updateFromEngine(graph);
  readJointState(graph, q, qd);
  u.resize(q.N());
  u.fill(0);
  time = 0;
  steps = 0;
}

// u := torques; one world step of dt; the engine's state checked; q, qd from the engine.
void Arm::step(const QV::Array<double>& torques, double dt) {
  QV_CHECK(torques.N() == u.N(), "the robot takes " << u.N() << " torques, not " << torques.N());
  for (uint32_t i = 0; i < u.N(); i++) u(i) = torques.elements[i];
  applyJointTorques(graph, u);
  world.step(dt);
  steps++;
  checkEngineState(graph, steps);
  updateFromEngine(graph);
  readJointState(graph, q, qd);
  time += dt;
}

// The joint motions set from (q, qd), the bodies placed there; the state read back.
void Arm::setState(const QV::Array<double>& positions, const QV::Array<double>& velocities) {
  setJointState(graph, positions, velocities);
  updateFromEngine(graph);
  readJointState(graph, q, qd);
}

// Joint coordinate names in state order; fixed joints have none.
std::vector<std::string> Arm::jointNames() const {
  std::vector<std::string> names;
  for (uint32_t k = 0; k < graph.edgeCount; k++) {
    const DCGraph::Edge* e = graph.edges(k);
    std::string name = !e->payload.name.empty() ? e->payload.name
                                                : e->from->payload.name + "-" + e->to->payload.name;
    unsigned type = e->payload.jointType;
    if (type == DCJoint::universal) {
      names.push_back(name + ".0");
      names.push_back(name + ".1");
    } else if (type != DCJoint::fixed) {
      names.push_back(name);
    }
  }
  return names;
}

// A URDF joint's stops hold q's range; the project's format gives the engine's angle, -q, so
// its range [lo, hi] is q's [-hi, -lo]; its sliders and universal joints have none.
void Arm::limits(QV::Array<double>& l) const {
  l.resize(q.N(), 2);
  uint32_t i = 0;
  for (uint32_t k = 0; k < graph.edgeCount; k++) {
    const DCJoint& j = graph.edges(k)->payload;
    if (j.jointType == DCJoint::fixed) continue;
    uint32_t count = j.jointType == DCJoint::universal ? 2 : 1;
    bool urdf = !j.name.empty();
    bool stops = j.hi > j.lo && j.jointType != DCJoint::universal && (urdf || j.jointType != DCJoint::slider);
    for (uint32_t c = 0; c < count; c++, i++) {
      l(i, 0) = !stops ? -INFINITY : urdf ? j.lo : -j.hi;
      l(i, 1) = !stops ? INFINITY : urdf ? j.hi : -j.lo;
    }
  }
}
