// invdyn.Arm: the simulated robot alone, stepped from Python so that a
// controller of the user's own drives it. The robot is built in the folder of its
// description file, so that the OBJ files of mesh bodies are found beside it, as
// when the program runs in its folder.
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include <pybind11/stl.h>

#include "sim/arm.h"
#include "sim/dcgraph.h"
#include "sim/engine_bounds.h"
#include "sim/physics_world.h"
#include "python/module.h"
#include "src/dynamics/exact_model.h"
#include "std/log.h"
#include "urdf/urdf_robot.h"

namespace invdyn {

// Reads rows of perJoint values per joint coordinate of n (one row or a matrix) into a.
static void readJointRows(QV::arr& a, py::handle values, const char* name, uint32_t perJoint, uint32_t n) {
  toArray(a, values, name);
  uint32_t width = perJoint * n;
  if (a.nd() == 1) a.reshape(1, a.N());
  if (a.nd() != 2 || a.d1() != width)
    throw py::value_error(std::string(name) + " must have " + std::to_string(width) + " values per row");
  for (uint32_t i = 0; i < a.N(); i++)
    if (!std::isfinite(a.elements[i])) throw py::value_error(std::string(name) + " must be finite");
}

// Rows of torques tau(q, qd, qdd) of a rigid-body model; one row in, one row out.
static py::object torqueRows(QV::ExactModel& m, py::handle qs, py::handle qds, py::handle qdds) {
  uint32_t n = m.dofCount();
  QV::arr a, b, c;
  readJointRows(a, qs, "q", 1, n);
  readJointRows(b, qds, "qd", 1, n);
  readJointRows(c, qdds, "qdd", 1, n);
  if (b.d0() != a.d0() || c.d0() != a.d0()) throw py::value_error("q, qd and qdd must have as many rows");
  QV::arr tau(a.d0(), n);
  for (uint32_t r = 0; r < a.d0(); r++) m.inverseDynamics(&a(r, 0), &b(r, 0), &c(r, 0), &tau(r, 0));
  if (py::array_t<double>::ensure(qs).ndim() == 1) {
    QV::arr v(n);
    for (uint32_t i = 0; i < n; i++) v(i) = tau(0, i);
    return toNumpy(v);
  }
  return toNumpy(tau);
}

// A rigid-body model of the robot with changed inertial parameters (Arm.prior).
struct RigidBodyModel {
  std::unique_ptr<QV::ExactModel> model;

  // Rows of its torques.
  py::object inverseDynamics(py::handle qs, py::handle qds, py::handle qdds) {
    return torqueRows(*model, qs, qds, qdds);
  }
};

// The robot of a description file in a world of its own, with its joint state.
struct ArmBinding {
  std::string text;                // the robot description, read once
  std::string folder;              // the folder of the description file
  std::string name;                // the description file's name as given
  std::unique_ptr<::Arm> arm;      // the robot in its world, built anew by reset
  std::unique_ptr<QV::ExactModel> exact;  // the exact inverse dynamics, built with the robot

  // Reads the robot file and builds the robot at rest in its zero configuration.
  explicit ArmBinding(const std::string& path) {
    std::ifstream is;
    QV::openInputFile(is, path.c_str());
    text.assign(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
    name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    reset();
  }

  // Builds the robot anew from its description, in a world of its own: motors off, state
  // read, time 0. The robot is replaced only once the new one stands.
  void reset() {
    std::unique_ptr<::Arm> fresh;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> lock(settingsLock());
      WorkingDirectory inFolder(folder, "robot's folder");
      fresh.reset(new ::Arm);
      fresh->build([this](DCGraph& graph) {
        if (isUrdfName(name)) {
          readUrdfRobot(name, "", graph);  // its meshes are found from its folder
        } else {
          std::istringstream is(text);
          readDCGraph(is, graph);
        }
      });
    }
    fresh->start();
    arm = std::move(fresh);
    std::string reason;
    exact.reset(QV::exactModelFits(arm->graph, reason) ? new QV::ExactModel(arm->graph, arm->world.world) : nullptr);
    exactReason = reason;
  }
  std::string exactReason;  // why the robot has no exact model

  // The exact model, or a ValueError saying why the robot has none.
  QV::ExactModel& exactModel() {
    if (!exact) throw py::value_error("the robot has no exact model: " + exactReason);
    return *exact;
  }

  // Reads rows of `what' values per joint coordinate (one row or a matrix) into a.
  void readRows(QV::arr& a, py::handle values, const char* name, uint32_t perJoint) {
    readJointRows(a, values, name, perJoint, arm->dofCount());
  }

  // The first row of a as a vector.
  static QV::arr firstRow(const QV::arr& a) {
    QV::arr v(a.d1());
    for (uint32_t i = 0; i < a.d1(); i++) v(i) = a(0, i);
    return v;
  }

  // Rows of torques tau(q, qd, qdd) of the exact model; one row in, one row out.
  py::object inverseDynamics(py::handle qs, py::handle qds, py::handle qdds) {
    return torqueRows(exactModel(), qs, qds, qdds);
  }

  // The values of a per-link prior setting: one number for every link, or one per link.
  QV::arr perLink(py::handle given, const char* name) {
    uint32_t L = QV::linkCount(arm->graph);
    QV::arr a;
    toArray(a, py::module_::import("numpy").attr("atleast_1d")(given), name);
    if (a.nd() > 1 || (a.N() != 1 && a.N() != L))
      throw py::value_error(std::string(name) + " must be one number or one per link (" +
                            std::to_string(L) + ")");
    QV::arr values(L);
    for (uint32_t k = 0; k < L; k++) {
      values(k) = a(a.N() == 1 ? 0 : k);
      if (!std::isfinite(values(k))) throw py::value_error(std::string(name) + " must be finite");
    }
    return values;
  }

  // The rigid-body model with the links' inertial parameters changed, as a run's prior:
  // mass_scale, com_shift (metres along each link's z axis), parameter_error with seed.
  RigidBodyModel prior(py::handle massScale, py::handle comShift, double parameterError, long seed) {
    exactModel();  // a robot without an exact model has no prior either
    QV::InertialChange change;
    change.massScale = perLink(massScale, "mass_scale");
    change.comShift = perLink(comShift, "com_shift");
    for (uint32_t k = 0; k < change.massScale.N(); k++)
      if (!(change.massScale(k) > 0)) throw py::value_error("mass_scale must be positive");
    if (!(parameterError >= 0 && parameterError < 1))
      throw py::value_error("parameter_error must lie in [0, 1)");
    if (seed < 0) throw py::value_error("seed must not be negative");
    if (parameterError > 0)
      QV::drawRelativeErrors(change.massScale.N(), parameterError, (uint64_t)seed, change.relativeError);
    RigidBodyModel m;
    m.model.reset(new QV::ExactModel(arm->graph, arm->world.world, &change));
    return m;
  }

  // The joint-space mass matrix at q.
  py::object massMatrix(py::handle qs) {
    QV::arr a, M;
    readRows(a, qs, "q", 1);
    if (a.d0() != 1) throw py::value_error("q must be one configuration");
    exactModel().massMatrix(&a(0, 0), M);
    return toNumpy(M);
  }

  // The gravity torque at q.
  py::object gravity(py::handle qs) {
    QV::arr a, g(arm->dofCount());
    readRows(a, qs, "q", 1);
    if (a.d0() != 1) throw py::value_error("q must be one configuration");
    exactModel().gravity(&a(0, 0), &g(0));
    return toNumpy(g);
  }

  // Places the robot at (q, qd).
  void setState(py::handle qs, py::handle qds) {
    QV::arr a, b;
    readRows(a, qs, "q", 1);
    readRows(b, qds, "qd", 1);
    if (a.d0() != 1 || b.d0() != 1) throw py::value_error("q and qd must be one state each");
    arm->setState(firstRow(a), firstRow(b));
  }

  // The name of every joint coordinate: the URDF joint's name, or "parent-child" with ".0" and
  // ".1" for a universal joint.
  std::vector<std::string> jointNames() const { return arm->jointNames(); }

  // Rows (lower, upper) of every joint coordinate's stops; (-inf, inf) where it has none.
  py::object limits() const {
    QV::arr l;
    arm->limits(l);
    return toNumpy(l);
  }

  // Applies the torques for dt seconds: one world step, then the new state. A step (dt)
  // and torques as the program allows them; a state that the engine can no longer take
  // after the step raises invdyn.Halt (reset builds the robot anew).
  void step(py::handle torques, double dt) {
    if (!(dt > 0) || !std::isfinite(dt)) throw py::value_error("dt must be a positive number");
    if (dt < 1e-6 || dt > 1) throw py::value_error("dt must lie between 1e-06 and 1 (seconds)");
    QV::arr t;
    toArray(t, torques, "torques");
    uint32_t n = arm->dofCount();
    if (t.nd() != 1 || t.N() != n)
      throw py::value_error("torques must be " + std::to_string(n) + " values, one per joint coordinate");
    for (uint32_t i = 0; i < t.N(); i++) {
      if (!std::isfinite(t(i))) throw py::value_error("torques must be finite");
      if (!withinBound(t(i), largestJointTorque)) {
        std::ostringstream os;
        os << "torque " << t(i) << " of joint " << i << " is beyond the bound " << largestJointTorque
           << " N·m that the physics engine can take";
        throw py::value_error(os.str());
      }
    }
    arm->step(t, dt);
  }
};

// Adds the class Arm to the module.
void bindArm(py::module_& m) {
  py::class_<RigidBodyModel>(m, "RigidBodyModel",
                             "A rigid-body model of a robot with changed inertial parameters (Arm.prior).")
      .def_property_readonly("n", [](RigidBodyModel& r) { return r.model->dofCount(); },
                             "number of joint coordinates")
      .def("inverse_dynamics", &RigidBodyModel::inverseDynamics, py::arg("q"), py::arg("qd"), py::arg("qdd"),
           "the model's torques tau(q, qd, qdd); rows of states give rows of torques");
  py::class_<ArmBinding>(m, "Arm", "The robot of a description file, simulated alone: Arm(robot_file).")
      .def(py::init<const std::string&>(), py::arg("robot_file"))
      .def_property_readonly("n", [](ArmBinding& a) { return a.arm->dofCount(); }, "number of joint coordinates")
      .def("reset", &ArmBinding::reset, "builds the robot anew at rest in its zero configuration")
      .def("step", &ArmBinding::step, py::arg("torques"), py::arg("dt"),
           "applies one torque per joint coordinate for dt seconds (one world step)")
      .def_property_readonly("position", [](ArmBinding& a) { return toNumpy(a.arm->q); }, "joint positions")
      .def_property_readonly("velocity", [](ArmBinding& a) { return toNumpy(a.arm->qd); }, "joint velocities")
      .def_property_readonly("time", [](ArmBinding& a) { return a.arm->time; }, "simulated seconds since the last reset")
      .def("inverse_dynamics", &ArmBinding::inverseDynamics, py::arg("q"), py::arg("qd"), py::arg("qdd"),
           "the exact model's torques tau(q, qd, qdd); rows of states give rows of torques")
      .def("prior", &ArmBinding::prior, py::arg("mass_scale") = 1.0, py::arg("com_shift") = 0.0,
           py::arg("parameter_error") = 0.0, py::arg("seed") = 1,
           "the robot's rigid-body model as a run's prior sees it: every link's mass and inertia "
           "times mass_scale (one number or one per link, in joint order), its centre of mass "
           "com_shift metres along its z axis, every parameter off by a relative error drawn from "
           "[-parameter_error, parameter_error] with seed; returns a model with inverse_dynamics")
      .def("mass_matrix", &ArmBinding::massMatrix, py::arg("q"), "the joint-space mass matrix M(q)")
      .def("gravity", &ArmBinding::gravity, py::arg("q"), "the gravity torque g(q)")
      .def("set_state", &ArmBinding::setState, py::arg("q"), py::arg("qd"),
           "places the robot at joint positions q with joint velocities qd")
      .def_property_readonly("joint_names", &ArmBinding::jointNames, "the name of every joint coordinate")
      .def_property_readonly("limits", &ArmBinding::limits,
                             "rows (lower, upper) of the joint stops; infinite where there are none");
}

}  // namespace invdyn
