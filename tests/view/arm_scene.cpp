#include "arm_scene.h"

#include <cstdlib>
#include <fstream>

#include "app/settings_reader.h"
#include "std/log.h"
#include "std/parameter.h"

namespace QVTest {

// Reads and builds the robot, then the generator and the controller in feedback mode.
ArmScene::ArmScene(const std::string& robotFile) {
  QV::Parameter<double> stepSetting("step", 0.01);
  step = stepSetting();
  std::ifstream in;
  QV::openInputFile(in, robotFile.c_str());
  readDCGraph(in, graph);
  buildWorld(graph, world);
  disableMotors(graph);
  updateFromEngine(graph);
  unsigned n = jointDofCount(graph);
  QV::TrajectorySettings trajectorySettings{};
  QV::readSettings(trajectorySettings, QV::trajectorySettingsTable(), n);
  generator = new QV::TrajectoryGenerator(n, trajectorySettings);
  QV::ControllerSettings controllerSettings{};
  QV::readSettings(controllerSettings, QV::controllerSettingsTable(), n);
  controller = new QV::Controller(QV::feedback, (int)n, step, controllerSettings);
  readJointState(graph, position, velocity);
  generator->currentOutput(desired);
  torque.resize(n);
  torque.fill(0);
}

// Releases the controller and the generator.
ArmScene::~ArmScene() {
  delete controller;
  delete generator;
}

// desired := next trajectory point; torque := PD(desired, position); step; read q, qd.
void ArmScene::advance() {
  generator->advance();
  generator->currentOutput(desired);
  controller->feedbackTorque(desired, position, torque);
  applyJointTorques(graph, torque);
  world.step(step);
  updateFromEngine(graph);
  readJointState(graph, position, velocity);
}

// $QV_SOURCE_DIR/examples/arm3/<name>, or the path from the tests folder.
static std::string exampleFile(const char* name) {
  const char* root = std::getenv("QV_SOURCE_DIR");
  return std::string(root ? root : "..") + "/examples/arm3/" + name;
}

// The default robot file and its configuration.
std::string defaultArmFile() { return exampleFile("arm3"); }
std::string defaultArmConfig() { return exampleFile("QV.cfg"); }

}  // namespace QVTest
