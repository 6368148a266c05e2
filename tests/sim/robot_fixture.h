// A robot read from text and built in a world of its own, stepped with joint torques.
#pragma once

#include <sstream>
#include <string>

#include "sim/physics_world.h"
#include "test_support.h"

namespace QVTest {

// Library start-up without a log file, once per test program.
inline void startWithoutLog() {
  static bool started = false;
  if (!started) QVTest::useCommandLine({});
  started = true;
}

// A robot graph read from text and built in its own world.
struct Robot {
  PhysicsWorld world;
  DCGraph graph;
  QV::Array<double> q, qd, u;

  // Reads the text ("<DCGraph>" and "</DCGraph>" added) and builds the world.
  explicit Robot(const std::string& records)
      : Robot(std::istringstream("<DCGraph>\n" + records + "\n</DCGraph>\n")) {}

  // Reads a whole graph ("<DCGraph>" ... "</DCGraph>") from is and builds the world.
  explicit Robot(std::istream&& is) : Robot(is) {}
  explicit Robot(std::istream& is) {
    startWithoutLog();
    readDCGraph(is, graph);
    buildWorld(graph, world);
    disableMotors(graph);
    updateFromEngine(graph);
    readJointState(graph, q, qd);
    u.resize(q.N());
    u.fill(0);
  }

  // One step of dt with the torques u, then the state read back.
  void step(double dt = 0.01) {
    applyJointTorques(graph, u);
    world.step(dt);
    updateFromEngine(graph);
    readJointState(graph, q, qd);
  }

  DCBody& body(uint32_t id) { return graph.nodes(id)->payload; }
  DCJoint& joint(uint32_t id) { return graph.edges(id)->payload; }
};

}  // namespace QVTest
