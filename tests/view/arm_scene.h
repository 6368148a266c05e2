// The default arm under the default experiment's feedback phase, for the view
// tests and the screenshot: the robot file built into a physics world, the
// periodic trajectory and the PD controller with the settings of the
// configuration file in use (the caller's working directory receives the
// controller's "gains" file).
#pragma once

#include <string>

#include "array/array.h"
#include "control/controller.h"
#include "control/trajectory.h"
#include "sim/dcgraph.h"
#include "sim/physics_world.h"

namespace QVTest {

class ArmScene {
 public:
  PhysicsWorld world;
  DCGraph graph;
  double step = 0.01;
  QV::TrajectoryGenerator* generator = nullptr;
  QV::Controller* controller = nullptr;
  QV::Array<double> position, velocity, desired, torque;

  // Reads the robot file and builds it; the joint motors are switched off.
  explicit ArmScene(const std::string& robotFile);
  ~ArmScene();

  // One step: next desired positions, PD torque, world step, state read back.
  void advance();
};

// The default robot file and configuration of the source tree.
std::string defaultArmFile();
std::string defaultArmConfig();

}  // namespace QVTest
