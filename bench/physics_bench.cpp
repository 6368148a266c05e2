// Time per world step of the default arm (examples/arm3/arm3), driven by a PD law
// along a sine wave per joint so that it keeps moving.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <string>

#include "sim/physics_world.h"
#include "std/check.h"
#include "std/log.h"

namespace {

// The default arm built in its own world, with its joint state.
struct Arm {
  PhysicsWorld world;
  DCGraph graph;
  QV::Array<double> q, qd, u;
  long k = 0;

  // Reads the arm file of the source tree and builds it.
  Arm() {
    static char program[] = "physics_bench", nolog[] = "-nolog";
    static char* argv[] = {program, nolog, nullptr};
    QV::startup(2, argv);
    std::string name = std::string(QV_SOURCE_DIR) + "/examples/arm3/arm3";
    std::ifstream is(name);
    QV_CHECK(is.good(), "could not open file `" << name << "' for input");
    readDCGraph(is, graph);
    buildWorld(graph, world);
    disableMotors(graph);
    updateFromEngine(graph);
    readJointState(graph, q, qd);
    u.resize(q.N());
  }

  // u := P (0.5 sin(t + i) - q) - D qd, a torque that keeps the arm moving.
  void control() {
    double t = 0.01 * k++;
    for (uint32_t i = 0; i < u.N(); i++) u(i) = 60 * (0.5 * std::sin(t + i) - q(i)) - 4 * qd(i);
  }
};

// One world step: collisions, contacts and the exact stepper.
void BM_ArmWorldStep(benchmark::State& state) {
  Arm arm;
  for (auto _ : state) {
    arm.control();
    applyJointTorques(arm.graph, arm.u);
    arm.world.step(0.01);
    updateFromEngine(arm.graph);
    readJointState(arm.graph, arm.q, arm.qd);
  }
}
BENCHMARK(BM_ArmWorldStep);

// The state read-back alone: body frames, joint motions, q and qd.
void BM_ArmReadState(benchmark::State& state) {
  Arm arm;
  for (auto _ : state) {
    updateFromEngine(arm.graph);
    readJointState(arm.graph, arm.q, arm.qd);
    benchmark::DoNotOptimize(arm.q.elements);
  }
}
BENCHMARK(BM_ArmReadState);

}  // namespace

BENCHMARK_MAIN();
