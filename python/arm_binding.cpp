// invdyn.Arm: the simulated robot alone, stepped from Python so that a
// controller of the user's own drives it. The robot is built in the folder of its
// description file, so that the OBJ files of mesh bodies are found beside it, as
// when the program runs in its folder.
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "ode/dcgraph.h"
#include "ode/engine_bounds.h"
#include "ode/physics_world.h"
#include "python/module.h"
#include "std/log.h"
#include "urdf/urdf_robot.h"

namespace invdyn {

// The robot of a description file in a world of its own, with its joint state.
struct Arm {
  std::string text;                // the robot description, read once
  std::string folder;              // the folder of the description file
  std::string name;                // the description file's name as given
  PhysicsWorld world;
  std::unique_ptr<DCGraph> graph;
  QV::arr q, qd, u;                // positions, velocities, torques of the next step
  double time = 0;                 // simulated seconds since the last reset
  uint64_t steps = 0;              // steps since the last reset

  // Reads the robot file and builds the robot at rest in its zero configuration.
  explicit Arm(const std::string& path) {
    std::ifstream is;
    QV::openInputFile(is, path.c_str());
    text.assign(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
    name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    reset();
  }

  // Builds the robot anew from its description: motors off, state read, time 0.
  void reset() {
    auto fresh = std::make_unique<DCGraph>();
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> lock(settingsLock());
      WorkingDirectory inFolder(folder, "robot's folder");
      if (isUrdfName(name)) {
        readUrdfRobot(name, "", *fresh);  // its meshes are found from its folder
      } else {
        std::istringstream is(text);
        readDCGraph(is, *fresh);
      }
      buildWorld(*fresh, world);
    }
    graph = std::move(fresh);
    disableMotors(*graph);
    updateFromEngine(*graph);
    readJointState(*graph, q, qd);
    u.resize(q.N());
    u.fill(0);
    time = 0;
    steps = 0;
  }

  // Applies the torques for dt seconds: one world step, then the new state. A step (dt)
  // and torques as the program allows them; a state that the engine can no longer take
  // after the step raises invdyn.Halt (reset builds the robot anew).
  void step(py::handle torques, double dt) {
    if (!(dt > 0) || !std::isfinite(dt)) throw py::value_error("dt must be a positive number");
    if (dt < 1e-6 || dt > 1) throw py::value_error("dt must lie between 1e-06 and 1 (seconds)");
    QV::arr t;
    toArray(t, torques, "torques");
    if (t.nd() != 1 || t.N() != q.N())
      throw py::value_error("torques must be " + std::to_string(q.N()) + " values, one per joint coordinate");
    for (uint32_t i = 0; i < t.N(); i++) {
      if (!std::isfinite(t(i))) throw py::value_error("torques must be finite");
      if (!withinBound(t(i), largestJointTorque)) {
        std::ostringstream os;
        os << "torque " << t(i) << " of joint " << i << " is beyond the bound " << largestJointTorque
           << " N·m that the physics engine can take";
        throw py::value_error(os.str());
      }
      u(i) = t(i);
    }
    applyJointTorques(*graph, u);
    world.step(dt);
    steps++;
    checkEngineState(*graph, steps);
    updateFromEngine(*graph);
    readJointState(*graph, q, qd);
    time += dt;
  }
};

// Adds the class Arm to the module.
void bindArm(py::module_& m) {
  py::class_<Arm>(m, "Arm", "The robot of a description file, simulated alone: Arm(robot_file).")
      .def(py::init<const std::string&>(), py::arg("robot_file"))
      .def_property_readonly("n", [](Arm& a) { return a.q.N(); }, "number of joint coordinates")
      .def("reset", &Arm::reset, "builds the robot anew at rest in its zero configuration")
      .def("step", &Arm::step, py::arg("torques"), py::arg("dt"),
           "applies one torque per joint coordinate for dt seconds (one world step)")
      .def_property_readonly("position", [](Arm& a) { return toNumpy(a.q); }, "joint positions")
      .def_property_readonly("velocity", [](Arm& a) { return toNumpy(a.qd); }, "joint velocities")
      .def_readonly("time", &Arm::time, "simulated seconds since the last reset");
}

}  // namespace invdyn
