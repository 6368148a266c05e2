// invdyn --suggest-gains: PD gains for a new robot from its joint-space inertia in its
// start pose, printed as configuration lines. For a bandwidth w and a damping ratio z,
// joint i with inertia M_ii gets the gains of a decoupled second-order loop,
//   P_i = w^2 M_ii,   D_i = 2 z w M_ii / step
// (the controller's D gain acts on the change of the error per step, hence the 1 / step);
// the lower gains that composite control anneals to are those of half the bandwidth.
#include <cstring>
#include <iostream>
#include <vector>

#include "app/run_settings.h"
#include "app/settings_reader.h"
#include "app/settings_table.h"
#include "sim/arm.h"
#include "std/check.h"
#include "std/log.h"
#include "std/parameter.h"
#include "urdf/urdf_robot.h"

namespace QV {

// True when the arguments ask for suggested gains.
bool suggestGainsAsked(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (!std::strcmp(argv[i], "--suggest-gains")) return true;
  return false;
}

// Writes "tag = [v0 v1 ...]".
static void writeLine(std::ostream& os, const char* tag, const Array<double>& v) {
  os << tag << " = [";
  for (uint32_t i = 0; i < v.N(); i++) os << (i ? " " : "") << v(i);
  os << "]\n";
}

// Reads the robot of the settings, builds it, and prints its suggested gains.
int suggestGains(int argc, char** argv) {
  // the settings without the option itself, no log unless asked
  static std::vector<char*> args;
  for (int i = 0; i < argc; i++)
    if (std::strcmp(argv[i], "--suggest-gains")) args.push_back(argv[i]);
  args.push_back(nullptr);
  startup((int)args.size() - 1, args.data(), false);
  StepSettings stepSettings{};
  readSettings(stepSettings, stepSettingsTable());
  SuggestGainsSettings suggest{};
  readSettings(suggest, suggestGainsSettingsTable());
  double step = stepSettings.step, w = suggest.suggest_bandwidth, z = suggest.suggest_damping;
  if (!(step > 0) || !(w > 0) || !(z >= 0))
    QV_USAGE_HALT("settings `step' and `suggest_bandwidth' must be positive, `suggest_damping' not negative");
  RobotSettings robot{};
  readSettings(robot, robotSettingsTable());

  // the robot in its start pose, its inertia matrix
  initPhysicsEngine();
  Arm arm;
  arm.build([&robot](DCGraph& graph) { readRobotFile(robot.dcgF, robot.urdf_package_path, graph); });
  Array<double> M;
  jointSpaceInertia(arm.graph, M);
  checkSettingNames(settingTags());

  // the gains per joint
  unsigned n = M.d0();
  Array<double> diag(n), p(n), d(n), zero(n), lp(n), ld(n);
  for (unsigned i = 0; i < n; i++) {
    diag(i) = M(i, i);
    p(i) = w * w * M(i, i);
    d(i) = 2 * z * w * M(i, i) / step;
    lp(i) = p(i) / 4;
    ld(i) = d(i) / 2;
    zero(i) = 0;
  }
  std::cout << "% suggested PD gains for `" << robot.dcgF << "' in its start pose: P = w^2 M_ii, D = 2 z w M_ii / step\n"
            << "% (w = " << w << " rad/s, z = " << z << ", step = " << step
            << " s); the lower gains are those of w / 2\n";
  std::cout << "% M_ii = [";
  for (unsigned i = 0; i < n; i++) std::cout << (i ? " " : "") << diag(i);
  std::cout << "] (kg m^2, kg for sliders)\n";
  writeLine(std::cout, "gains_p", p);
  writeLine(std::cout, "gains_i", zero);
  writeLine(std::cout, "gains_d", d);
  writeLine(std::cout, "lower_gains_p", lp);
  writeLine(std::cout, "lower_gains_i", zero);
  writeLine(std::cout, "lower_gains_d", ld);
  std::cout.flush();
  return 0;
}

}  // namespace QV
