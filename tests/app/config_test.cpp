// The shipped configuration of the default experiment: every setting reaches
// the program with the value the file means (no tag is shadowed by a longer
// key that ends with it, no remark is taken for a setting); remarks and longer
// keys in any order leave the settings alone.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "run_support.h"

namespace {

// The logged value and origin of every setting, by tag, from a run log.
std::map<std::string, std::string> loggedSettings(const std::string& log) {
  std::map<std::string, std::string> settings;
  for (const std::string& line : readLines(log)) {
    size_t eq = line.find(" = ");
    if (eq == std::string::npos || line.find(" [") == std::string::npos) continue;
    size_t start = line.find_first_not_of(' ');
    std::string tag = line.substr(start, eq - start);
    if (!settings.count(tag)) settings[tag] = line.substr(eq + 3);
  }
  return settings;
}

TEST(DefaultExperiment, EverySettingOfTheShippedFileGetsItsIntendedValue) {
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, "-gui 0 -log log.txt -simulation_length 0");
  ASSERT_EQ(0, r.status) << r.err;
  std::map<std::string, std::string> s = loggedSettings(dir + "/log.txt");
  struct Case {
    const char* tag;
    const char* logged;  // value and origin as the log writes them
  } cases[] = {
      {"dcgF", " arm3 ["},
      {"iteration_length", "   40 [long]"},
      {"start_training_at", " 1000 [long]"},
      {"train_subsample_rate", "    2 [unsigned int]"},
      {"switch_to_model_based", "10000 [long]"},
      {"composite_control", "    1 [bool]"},
      {"computed_torque_control", "    0 [bool]"},
      {"direct_inverse_learning", "    1 [bool]"},
      {"feedback_error_learning", "    0 [bool]"},
      {"amplitude", "  <1:3 0.9 0.5 0.6> [class QV::Array<double>]"},
      {"no_of_cycles", "  <1:3 3 4 5> [class QV::Array<double>]"},
      {"phase_direction", "  <1:3 1 -1 1> [class QV::Array<double>]"},
      {"shift_amplitude", "  <1:3 0.3 0.25 0.3> [class QV::Array<double>]"},
      {"shift_cycles", "  <1:3 7 9 11> [class QV::Array<double>]"},
      {"gains_p", "  <1:3 20 300 80> [class QV::Array<double>]"},
      {"gains_d", "  <1:3 150 1000 400> [class QV::Array<double>]"},
      {"lower_gains_p", "  <1:3 8 120 32> [class QV::Array<double>]"},
      {"lower_gains_d", "  <1:3 150 400 160> [class QV::Array<double>]"},
      {"anneal_gain_factor", "  0.5 [double]"},
      {"record_gain_file", "    1 [bool]"},
      {"model_ramp_steps", " 2000 [unsigned int]"},
      {"alpha", "   50 [double]"},
      {"acceleration_filter", " 0.02 [double]"},
      {"verbosity", "    0 [int]"},
      {"w_gen", "  0.2 [double] (default!)"},
      {"R", "    2 [int] (default!)"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(s.count(c.tag)) << c.tag;
    EXPECT_EQ(0u, s[c.tag].find(c.logged)) << c.tag << ": " << s[c.tag];
  }
  // initD is a 3 x 1 x 1 array, one slice per joint
  EXPECT_NE(std::string::npos,
            readFile(dir + "/log.txt").find("initD =   <3:3,1,1\n 400\n\n 100\n\n 100\n>\n [class"));
  // nothing the file sets falls back to its default by accident
  for (const char* tag : {"simulation_length", "display_gl", "record_movie"})
    EXPECT_EQ(std::string::npos, s[tag].find("(default!)")) << tag;
}

TEST(DefaultExperiment, RemarksAndLongerKeysInAnyOrderLeaveTheSettingsAlone) {
  std::string dir = copyExample("arm3");
  // a file as older examples wrote it: remarks that name settings, longer keys first
  std::string head =
      "% learner: receptive fields of metric 100 on the divided inputs\n"
      "  % gains_p = [1 1 1] was too soft\n"
      "%amplitude [5 5 5]\n"
      "shift_amplitude = [0.3 0.25 0.3]\n"
      "lower_gains_p = [8 120 32]\n"
      "x_step 0.5\n"
      "w_gen 0.3  w_prune 0.8\n";
  std::string cfg = readFile(dir + "/QV.cfg");
  QVTest::writeFile(dir + "/QV.cfg", head + cfg);
  RunResult r = runProgram(dir, "-gui 0 -log log.txt -simulation_length 0");
  ASSERT_EQ(0, r.status) << r.err;
  std::map<std::string, std::string> s = loggedSettings(dir + "/log.txt");
  struct Case {
    const char* tag;
    const char* logged;
  } cases[] = {
      {"learner", " lwpr ["},                                          // the remark is no setting
      {"gains_p", "  <1:3 20 300 80> [class QV::Array<double>]"},      // nor one after blanks
      {"amplitude", "  <1:3 0.9 0.5 0.6> [class QV::Array<double>]"},  // nor shift_amplitude
      {"lower_gains_p", "  <1:3 8 120 32> [class QV::Array<double>]"},
      {"step", " 0.01 [double] (default!)"},                           // x_step is another key
      {"w_gen", "  0.3 [double]"},                                     // two settings on a line
      {"w_prune", "  0.8 [double]"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(s.count(c.tag)) << c.tag;
    EXPECT_EQ(0u, s[c.tag].find(c.logged)) << c.tag << ": " << s[c.tag];
  }
  EXPECT_NE(std::string::npos, r.err.find("key `x_step' is no setting")) << r.err;
}

}  // namespace
