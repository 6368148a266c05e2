// Settings the run driver reads itself, as plain structs with their tables, one for
// each moment of the start-up that reads them (the log lists them in that order).
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "control/control_settings.h"
#include "src/std/setting_table.h"
#include "urdf/urdf_robot.h"

namespace QV {

// The simulation step, the first setting a run reads.
struct StepSettings {
  double step;
};

// The step setting.
inline const auto& stepSettingsTable() {
  static const auto table = std::make_tuple(
      setting(&StepSettings::step, "step", 0.01,
              "seconds per simulation step; also the divisor of every finite difference")
          .rule(+[](const double& t) { return t > 0; }, "must be positive")
          .rule(+[](const double& t) { return t >= 1e-6 && t <= 1; }, "must lie between 1e-06 and 1 (seconds)"));
  return table;
}

// The length of the run, the movie's window and the redrawing of the view.
struct RunLengthSettings {
  unsigned int simulation_length;
  bool record_movie;
  unsigned int start_recording_movie_at, stop_recording_movie_at;
  bool display_gl;
};

// The run-length settings, read once the world exists.
inline const auto& runLengthSettingsTable() {
  using S = RunLengthSettings;
  static const auto table = std::make_tuple(
      setting(&S::simulation_length, "simulation_length", 20000,
              "index of the last step; the loop runs steps 0 ... simulation_length"),
      setting(&S::record_movie, "record_movie", false, "record an AVI movie of the view into tmp.avi"),
      setting(&S::start_recording_movie_at, "start_recording_movie_at", 1000,
              "step after which frames are taken (every fourth step)"),
      setting(&S::stop_recording_movie_at, "stop_recording_movie_at", 1000, "step at which the movie is closed"),
      setting(&S::display_gl, "display_gl", false, "redraw the view and process window events every step"));
  return table;
}

// Whether the program has a window at all.
struct GuiSettings {
  bool gui;
};

// The window setting.
inline const auto& guiSettingsTable() {
  static const auto table = std::make_tuple(
      setting(&GuiSettings::gui, "gui", true, "0: no window, no OpenGL, no display needed"));
  return table;
}

// How the camera frames the robot.
struct CameraSettings {
  unsigned int view_fit;
};

// The camera setting, read when the view has a robot.
inline const auto& cameraSettingsTable() {
  static const auto table = std::make_tuple(
      setting(&CameraSettings::view_fit, "view_fit", 1,
              "camera: 1 frames the robot's start pose, 2 its start pose and reach, 0 keeps the arm camera")
          .rule(+[](const unsigned int& v) { return v <= 2; },
                "must be 0 (the arm camera), 1 (the robot framed) or 2 (the robot and its reach framed)"));
  return table;
}

// The robot description file and, for a URDF robot, where its meshes are looked for.
struct RobotSettings {
  std::string dcgF;
  std::string urdf_package_path;  // URDF robots only
};

// The robot settings.
inline const auto& robotSettingsTable() {
  using S = RobotSettings;
  static const auto table = std::make_tuple(
      setting(&S::dcgF, "dcgF", "arm3", "robot description file (a name ending in .urdf is read as URDF)"),
      setting(&S::urdf_package_path, "urdf_package_path", "",
              "URDF robots: colon-separated folders where package:// meshes are looked for")
          .onlyWhen(+[](const S& s) { return isUrdfName(s.dcgF); }));
  return table;
}

// The physics of a URDF robot.
struct UrdfSettings {
  bool effort_limits, urdf_self_collision;
};

// The URDF settings, read for URDF robots only.
inline const auto& urdfSettingsTable() {
  static const auto table = std::make_tuple(
      setting(&UrdfSettings::effort_limits, "effort_limits", false,
              "URDF robots: 1 clamps each joint torque to its <limit effort>"),
      setting(&UrdfSettings::urdf_self_collision, "urdf_self_collision", false,
              "URDF robots: 1 lets links collide with each other (never with their parent)"));
  return table;
}

// The evaluation iteration in steps of 100.
struct IterationSettings {
  long iteration_length;
};

// The iteration setting (the trajectory reads the same tag as its period in seconds).
inline const auto& iterationSettingsTable() {
  static const auto table = std::make_tuple(
      setting(&IterationSettings::iteration_length, "iteration_length", 40L,
              "evaluation iteration of 100 x this many steps (1 to 42949672)")
          .rule(+[](const long& l) { return l > 0; }, "must be positive")
          .rule(+[](const long& l) { return 100 * (int64_t)l <= (int64_t)UINT32_MAX; },
                "must be at most 42949672 (iterations of 100 x this many steps count in 32 bits)"));
  return table;
}

// Which controller takes over and what the learner is trained on.
struct ControlFlagSettings {
  bool composite_control, computed_torque_control, direct_inverse_learning, feedback_error_learning;
};

// The control and learning flags.
inline const auto& controlFlagSettingsTable() {
  using S = ControlFlagSettings;
  static const auto table = std::make_tuple(
      setting(&S::composite_control, "composite_control", true,
              "after the switch: PD feedback plus the model's torque for the desired state"),
      setting(&S::computed_torque_control, "computed_torque_control", false,
              "after the switch: the model's torque for the measured state and a commanded acceleration"),
      setting(&S::direct_inverse_learning, "direct_inverse_learning", true,
              "train on the measured state and the acceleration it produced"),
      setting(&S::feedback_error_learning, "feedback_error_learning", false, "train on the desired state"));
  return table;
}

// When samples are taken, how they split, when the model takes over.
struct ScheduleSettings {
  long start_training_at;
  unsigned int train_subsample_rate;
  long switch_to_model_based;
};

// The schedule settings.
inline const auto& scheduleSettingsTable() {
  using S = ScheduleSettings;
  static const auto table = std::make_tuple(
      setting(&S::start_training_at, "start_training_at", 1000L, "samples are taken only in steps after this one")
          .rule(+[](const long& k) { return k >= 0; }, "must not be negative"),
      setting(&S::train_subsample_rate, "train_subsample_rate", 2,
              "a sample step that is a multiple of this trains, any other tests")
          .rule(+[](const unsigned int& r) { return r > 0; }, "must be positive"),
      setting(&S::switch_to_model_based, "switch_to_model_based", 10000L,
              "last step of pure feedback control; negative: never switch; a model without samples answers 0"));
  return table;
}

// The filter on the accelerations the samples carry.
struct SampleSettings {
  double acceleration_filter;
};

// The sample settings, read once the model is made.
inline const auto& sampleSettingsTable() {
  static const auto table = std::make_tuple(
      setting(&SampleSettings::acceleration_filter, "acceleration_filter", 0.0,
              "time constant in seconds of a low-pass on the acceleration the samples carry; 0: the "
              "finite difference")
          .rule(timeConstant, "must not be negative"));
  return table;
}

// A saved model to start from.
struct StartModelSettings {
  std::string load_model;
};

// The start-model setting.
inline const auto& startModelSettingsTable() {
  static const auto table = std::make_tuple(
      setting(&StartModelSettings::load_model, "load_model", "", "a saved model file to start from"));
  return table;
}

// The held-out path scored against the exact model.
struct HeldOutPathSettings {
  unsigned int test_path_points;
  double test_path_phase, test_path_frequency_scale, test_path_amplitude_scale;
};

// The held-out path settings.
inline const auto& heldOutPathSettingsTable() {
  using S = HeldOutPathSettings;
  static const auto table = std::make_tuple(
      setting(&S::test_path_points, "test_path_points", 2000,
              "points of the held-out path, one per step, scored against the exact model at every "
              "evaluation; 0: no held-out path")
          .rule(+[](const unsigned int& k) { return k <= 1000000; }, "must be at most 1000000"),
      setting(&S::test_path_phase, "test_path_phase", 1.0,
              "radians added to the phase of every wave of the held-out path"),
      setting(&S::test_path_frequency_scale, "test_path_frequency_scale", 1.37,
              "factor on every frequency of the held-out path"),
      setting(&S::test_path_amplitude_scale, "test_path_amplitude_scale", 0.9,
              "factor on every amplitude of the held-out path"));
  return table;
}

// A one-element array of x.
inline Array<double> oneValue(double x) {
  Array<double> a(1);
  a(0) = x;
  return a;
}

// The rigid-body prior and the model the controllers use.
struct PriorSettings {
  std::string prior;
  Array<double> prior_mass_scale, prior_com_shift;
  double prior_parameter_error;
  long prior_seed;
  std::string control_model;
};

// The prior settings, read in every run so that the log lists them.
inline const auto& priorSettingsTable() {
  using S = PriorSettings;
  static const auto table = std::make_tuple(
      setting(&S::prior, "prior", "none",
              "rbd: the learner learns the residual of a rigid-body prior (the robot's model with the "
              "inertial parameters below) and the model is the prior plus the learner; none: the learner alone")
          .rule(+[](const std::string& p) { return p == "none" || p == "rbd"; }, "must be none or rbd"),
      setting(&S::prior_mass_scale, "prior_mass_scale", oneValue(1),
              "the prior's mass and inertia of every link times this: one factor, or one per link (the "
              "bodies the joints hang, in joint order)"),
      setting(&S::prior_com_shift, "prior_com_shift", oneValue(0),
              "metres the prior moves each link's centre of mass along the link's z axis: one value, or one per link"),
      setting(&S::prior_parameter_error, "prior_parameter_error", 0.0,
              "each inertial parameter of the prior off by a relative error drawn uniformly from "
              "[-this, this], in [0, 1); written to the log")
          .rule(+[](const double& e) { return e >= 0 && e < 1; }, "must lie in [0, 1)"),
      setting(&S::prior_seed, "prior_seed", 1L, "seed of the draw of the prior's parameter errors")
          .rule(+[](const long& s) { return s >= 0; }, "must not be negative"),
      setting(&S::control_model, "control_model", "learned",
              "the model composite and computed-torque control use: learned (the run's model), exact "
              "(the exact model) or prior (the prior alone)")
          .rule(+[](const std::string& m) { return m == "learned" || m == "exact" || m == "prior"; },
                "must be learned, exact or prior"));
  return table;
}

// The time spent in each stage of the step loop.
struct ProfileSettings {
  bool profile;
};

// The profile setting, the last one of the start-up.
inline const auto& profileSettingsTable() {
  static const auto table = std::make_tuple(
      setting(&ProfileSettings::profile, "profile", false,
              "print the time spent in each stage of the step loop at the end"));
  return table;
}

// The gains --suggest-gains prints.
struct SuggestGainsSettings {
  double suggest_bandwidth, suggest_damping;
};

// The settings of --suggest-gains (after step).
inline const auto& suggestGainsSettingsTable() {
  using S = SuggestGainsSettings;
  static const auto table = std::make_tuple(
      setting(&S::suggest_bandwidth, "suggest_bandwidth", 10.0,
              "--suggest-gains: the loop bandwidth w (rad/s) of the suggested gains"),
      setting(&S::suggest_damping, "suggest_damping", 1.0,
              "--suggest-gains: the damping ratio of the suggested gains"));
  return table;
}

// The movie's compressor, read with the first frame.
struct MovieSettings {
  std::string movie_codec;
};

// The movie settings.
inline const auto& movieSettingsTable() {
  static const auto table = std::make_tuple(
      setting(&MovieSettings::movie_codec, "movie_codec", "raw", "compressor of the movie: raw or mjpeg"));
  return table;
}

}  // namespace QV
