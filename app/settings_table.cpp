#include "app/settings_table.h"

#include <cstring>
#include <iomanip>

#include "src/learner/learner_settings.h"

#ifndef QV_SOURCE_COMMIT
#define QV_SOURCE_COMMIT "unknown"
#endif

namespace QV {

static const char* const programVersion = "1.0";

// The rows of a settings table under the component's name.
template <class Table>
static void addRows(std::vector<SettingInfo>& rows, const char* component, const Table& table) {
  forEachSetting(table, [&](const auto& f) {
    rows.push_back({component, f.tag, typeText(f), defaultText(f), f.meaning});
  });
}

// Every setting, in the order the run reads them within each component.
const std::vector<SettingInfo>& settingsTable() {
  static const char* const driver = "Run driver";
  static const char* const trajectory = "Trajectory generator";
  static const char* const controller = "Controller";
  static const std::vector<SettingInfo> table = [] {
  std::vector<SettingInfo> rows = {
      {driver, "step", "double", "0.01", "seconds per simulation step; also the divisor of every finite difference"},
      {driver, "dcgF", "text", "arm3", "robot description file (a name ending in .urdf is read as URDF)"},
      {driver, "urdf_package_path", "text", "(empty)", "URDF robots: colon-separated folders where package:// meshes are looked for"},
      {driver, "effort_limits", "bool", "0", "URDF robots: 1 clamps each joint torque to its <limit effort>"},
      {driver, "suggest_bandwidth", "double", "10", "--suggest-gains: the loop bandwidth w (rad/s) of the suggested gains"},
      {driver, "suggest_damping", "double", "1", "--suggest-gains: the damping ratio of the suggested gains"},
      {driver, "urdf_self_collision", "bool", "0", "URDF robots: 1 lets links collide with each other (never with their parent)"},
      {driver, "simulation_length", "unsigned", "20000", "index of the last step; the loop runs steps 0 ... simulation_length"},
      {driver, "record_movie", "bool", "0", "record an AVI movie of the view into tmp.avi"},
      {driver, "start_recording_movie_at", "unsigned", "1000", "step after which frames are taken (every fourth step)"},
      {driver, "stop_recording_movie_at", "unsigned", "1000", "step at which the movie is closed"},
      {driver, "display_gl", "bool", "0", "redraw the view and process window events every step"},
      {driver, "gui", "bool", "1", "0: no window, no OpenGL, no display needed"},
      {driver, "view_fit", "unsigned", "1", "camera: 1 frames the robot's start pose, 2 its start pose and reach, 0 keeps the arm camera"},
      {driver, "iteration_length", "long", "40", "evaluation iteration of 100 x this many steps (1 to 42949672)"},
      {driver, "composite_control", "bool", "1", "after the switch: PD feedback plus the model's torque for the desired state"},
      {driver, "computed_torque_control", "bool", "0", "after the switch: the model's torque for the measured state and a commanded acceleration"},
      {driver, "direct_inverse_learning", "bool", "1", "train on the measured state and the acceleration it produced"},
      {driver, "feedback_error_learning", "bool", "0", "train on the desired state"},
      {driver, "start_training_at", "long", "1000", "samples are taken only in steps after this one"},
      {driver, "train_subsample_rate", "unsigned", "2", "a sample step that is a multiple of this trains, any other tests"},
      {driver, "switch_to_model_based", "long", "10000", "last step of pure feedback control; negative: never switch; a model without samples answers 0"},
      {driver, "acceleration_filter", "double", "0", "time constant in seconds of a low-pass on the acceleration the samples carry; 0: the finite difference"},
      {driver, "load_model", "text", "(empty)", "a saved model file to start from"},
      {driver, "test_path_points", "unsigned", "2000", "points of the held-out path, one per step, scored against the exact model at every evaluation; 0: no held-out path"},
      {driver, "test_path_phase", "double", "1", "radians added to the phase of every wave of the held-out path"},
      {driver, "test_path_frequency_scale", "double", "1.37", "factor on every frequency of the held-out path"},
      {driver, "test_path_amplitude_scale", "double", "0.9", "factor on every amplitude of the held-out path"},
      {driver, "prior", "text", "none", "rbd: the learner learns the residual of a rigid-body prior (the robot's model with the inertial parameters below) and the model is the prior plus the learner; none: the learner alone"},
      {driver, "prior_mass_scale", "array", "[1]", "the prior's mass and inertia of every link times this: one factor, or one per link (the bodies the joints hang, in joint order)"},
      {driver, "prior_com_shift", "array", "[0]", "metres the prior moves each link's centre of mass along the link's z axis: one value, or one per link"},
      {driver, "prior_parameter_error", "double", "0", "each inertial parameter of the prior off by a relative error drawn uniformly from [-this, this], in [0, 1); written to the log"},
      {driver, "prior_seed", "long", "1", "seed of the draw of the prior's parameter errors"},
      {driver, "control_model", "text", "learned", "the model composite and computed-torque control use: learned (the run's model), exact (the exact model) or prior (the prior alone)"},
      {driver, "profile", "bool", "0", "print the time spent in each stage of the step loop at the end"},
      {driver, "movie_codec", "text", "raw", "compressor of the movie: raw or mjpeg"},
      {trajectory, "step", "double", "0.01", "time per advance"},
      {trajectory, "freq_center", "array", "—", "read and logged, no effect"},
      {trajectory, "joint_limits", "array", "—", "read and logged, no effect"},
      {trajectory, "strict_joint_limits", "array", "—", "read and logged, no effect"},
      {trajectory, "gap_center_shifts", "array", "—", "read and logged, no effect"},
      {trajectory, "iteration_length", "double", "—", "period base T in seconds"},
      {trajectory, "no_of_cycles", "array", "—", "cycles of the main wave per iteration"},
      {trajectory, "shift_amplitude", "array", "—", "amplitude of the second wave"},
      {trajectory, "shift_cycles", "array", "—", "cycles of the second wave per iteration"},
      {trajectory, "center_steps", "array", "—", "read and logged, no effect"},
      {trajectory, "amplitude", "array", "—", "amplitude of the main wave"},
      {trajectory, "freq_amplitude", "array", "—", "read and logged, no effect"},
      {trajectory, "shift_direction", "array", "—", "read and logged; the second wave always enters with factor 1"},
      {trajectory, "phase_direction", "array", "—", "factor (and sign) of the main wave"},
      {trajectory, "freq_freq", "double", "0.02", "read and logged, no effect"},
      {trajectory, "max_shift", "double", "6", "read and logged, no effect"},
      {trajectory, "shift_freq", "double", "2", "read and logged, no effect"},
      {controller, "anneal_gain_factor", "double", "—", "each annealing: gain := (gain - lower) factor + lower"},
      {controller, "gains_p", "array", "—", "P gain per joint"},
      {controller, "gains_i", "array", "—", "I gain per joint (recorded and annealed only)"},
      {controller, "gains_d", "array", "—", "D gain per joint"},
      {controller, "lower_gains_p", "array", "—", "the P gains annealing moves towards"},
      {controller, "lower_gains_i", "array", "—", "the I gains annealing moves towards"},
      {controller, "lower_gains_d", "array", "—", "the D gains annealing moves towards"},
      {controller, "model_ramp_steps", "unsigned", "0", "composite control blends the model torque in over this many steps after the switch; 0: at once"},
      {controller, "model_torque_filter", "double", "0", "time constant in seconds of a low-pass on the model torque of composite control; 0: the model's torque as it is"},
      {controller, "record_gain_file", "bool", "0", "write the gains to gains at start and after every annealing"},
  };
  addRows(rows, "LWPR model", lwprSettingsTable());
  const char* learner = "Learner choice and sparse-spectrum GP";
  addRows(rows, learner, learnerChoiceTable());
  addRows(rows, learner, ssgpSettingsTable());
  return rows;
  }();
  return table;
}

// The tags of the table, each once.
std::vector<std::string> settingTags() {
  std::vector<std::string> tags;
  for (const SettingInfo& s : settingsTable()) {
    bool seen = false;
    for (const std::string& t : tags) seen = seen || t == s.tag;
    if (!seen) tags.push_back(s.tag);
  }
  return tags;
}

// True when some argument equals one of the words.
static bool anyArgument(int argc, char** argv, std::initializer_list<const char*> words) {
  for (int i = 1; i < argc; i++)
    for (const char* w : words)
      if (!std::strcmp(argv[i], w)) return true;
  return false;
}

// True when the arguments ask for the help.
bool helpAsked(int argc, char** argv) { return anyArgument(argc, argv, {"-help", "--help", "-h"}); }

// True when the arguments ask for the version.
bool versionAsked(int argc, char** argv) { return anyArgument(argc, argv, {"--version"}); }

// The usage, then the table grouped by component: tag, type, default, meaning.
void writeHelp(std::ostream& os) {
  os << "usage: invdyn [-tag value ...] [-cfg FILE] [-log FILE | -nolog]\n"
        "       invdyn --help | --version | --suggest-gains [-dcgF ROBOT] [-suggest_bandwidth W]\n"
        "Runs one experiment in the working folder, which holds the robot file and QV.cfg.\n"
        "A setting is taken from the command line, then QV.cfg (or -cfg FILE), then its default\n"
        "(— : none, the setting must be given). In QV.cfg a line starting with % is a remark\n"
        "and a tag is found as a whole key (\"tag value\", \"tag = value\", several on a line).\n"
        "Per-joint arrays longer than the robot needs are cut with a warning. Exit status:\n"
        "0 done, 1 a failed check or an output that could not be written, 2 a mistake in the\n"
        "command line or the settings (a value of the wrong form or out of range), 128 + signal\n"
        "after a first SIGINT or SIGTERM.\n";
  std::string component;
  for (const SettingInfo& s : settingsTable()) {
    if (component != s.component) {
      component = s.component;
      os << "\n" << component << "\n";
    }
    os << "  " << std::left << std::setw(26) << s.tag << "  " << std::setw(12) << s.type << "  "
       << std::setw(14) << s.defaultText << "  " << s.meaning << "\n";
  }
}

// "invdyn 1.0 (commit ...)".
std::string versionText() {
  return std::string("invdyn ") + programVersion + " (commit " + QV_SOURCE_COMMIT + ")";
}

}  // namespace QV
