// A run with the rigid-body prior and with another model in the controllers' loop: the model
// torque the controllers apply, the prior's files, report blocks and log lines, and the
// settings a person can get wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "robot_fixture.h"
#include "run_support.h"
#include "src/dynamics/exact_model.h"

// Three evaluations of 2000 steps, training from step 1000, composite control from step 2000
// with the model torque neither ramped in nor filtered.
static const std::string schedule =
    " -simulation_length 6000 -iteration_length 20 -switch_to_model_based 2000 -verbosity 0"
    " -gui 0 -model_ramp_steps 0 -model_torque_filter 0";

// The n values of group k (of the 13) of a movement_data line.
static std::vector<double> group(const std::vector<double>& line, uint32_t n, uint32_t k) {
  return std::vector<double>(line.begin() + k * n, line.begin() + (k + 1) * n);
}

// Checks that the model torque of movement_data's steps is factor times the exact model's torque
// at the previous desired state and the desired acceleration of each (arm3 in dir).
static void expectModelTorques(const std::string& dir, const std::vector<uint32_t>& steps,
                               double factor, const std::string& what) {
  std::ifstream robotFile(dir + "/arm3");
  QVTest::Robot robot(robotFile);
  QV::ExactModel exact(robot.graph, robot.world.world);
  uint32_t n = exact.dofCount();
  std::vector<std::string> lines = readLines(dir + "/movement_data");
  for (uint32_t j : steps) {
    ASSERT_LT(j + 1, lines.size());
    std::vector<double> line = numbers(lines[j + 1]);
    std::vector<double> q = group(line, n, 2), qd = group(line, n, 3), qdd = group(line, n, 12),
                        model = group(line, n, 9), tau(n);
    exact.inverseDynamics(q.data(), qd.data(), qdd.data(), tau.data());
    for (uint32_t i = 0; i < n; i++)
      EXPECT_NEAR(model[i], factor * tau[i], 1e-4 * (1 + std::fabs(tau[i])))
          << what << ", step " << j << ", joint " << i;
  }
}

// Under composite control with `control_model exact' the model torque of every step is the
// exact model's at the previous desired state and the desired acceleration; with
// `control_model prior' it is the prior's, here the robot 1.2 times heavier: 1.2 times that.
TEST(PriorRun, TheControlModelIsTheOneTheControllerApplies) {
  struct Case {
    const char* settings;
    double factor;
  };
  for (const Case& c : {Case{" -control_model exact", 1.0},
                        Case{" -control_model prior -prior_mass_scale [1.2]", 1.2}}) {
    std::string dir = copyExample("arm3");
    RunResult r = runProgram(dir, schedule + " -nolog" + c.settings);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = readLines(dir + "/movement_data");
    ASSERT_EQ(lines.size(), 6002u);
    // line j + 1 is step j: before the switch no model torque, after it the model's
    for (uint32_t j : {1000u, 2000u}) {
      for (double x : group(numbers(lines[j + 1]), 3, 9)) EXPECT_EQ(x, 0) << c.settings << ", step " << j;
    }
    expectModelTorques(dir, {2001u, 2500u, 4000u, 5999u}, c.factor, c.settings);
  }
}

// With a prior the model is usable before the learner's first sample: a switch before training
// starts runs on the prior alone (the learner alone would have nothing to predict).
TEST(PriorRun, BeforeTheFirstSampleTheModelIsThePrior) {
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, " -simulation_length 1500 -iteration_length 20 -switch_to_model_based 500"
                                " -start_training_at 1000 -verbosity 0 -gui 0 -nolog -model_ramp_steps 0"
                                " -model_torque_filter 0 -prior rbd -prior_mass_scale [1.2]");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(readLines(dir + "/movement_data").size(), 1502u);
  expectModelTorques(dir, {501u, 800u, 1000u}, 1.2, "prior alone");
}

// With `prior rbd' every evaluation writes the prior's nMSE on the test rows and on the
// held-out path, and their blocks close the report's evaluation; the log records the prior's
// changes per link. An exact prior leaves the learner little to learn: prior + learner on the
// held-out path is far below the learner alone, and below a prior 1.2 times too heavy; a
// wrong prior's own nMSE is above the learner's with it.
TEST(PriorRun, EveryEvaluationWritesThePriorsFigures) {
  std::string alone = copyExample("arm3"), exactPrior = copyExample("arm3"), heavy = copyExample("arm3");
  ASSERT_EQ(runProgram(alone, schedule).status, 0);
  ASSERT_EQ(runProgram(exactPrior, schedule + " -prior rbd").status, 0);
  RunResult r = runProgram(heavy, schedule + " -prior rbd -prior_mass_scale [1.2] -prior_com_shift "
                                             "[0.01] -prior_parameter_error 0.1 -prior_seed 3");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(readLines(alone + "/test_prior_nmse").empty());
  EXPECT_TRUE(readLines(alone + "/test_prior_path_nmse").empty());
  std::vector<std::string> priorNmse = readLines(heavy + "/test_prior_nmse"),
                           priorPath = readLines(heavy + "/test_prior_path_nmse");
  ASSERT_EQ(priorNmse.size(), 3u);
  ASSERT_EQ(priorPath.size(), 3u);
  // the prior learns nothing: its path figure is the same at every evaluation
  EXPECT_EQ(priorPath[0], priorPath[2]);
  std::vector<double> learned = numbers(readLines(heavy + "/test_path_nmse").back()),
                      wrong = numbers(priorPath.back()),
                      withExact = numbers(readLines(exactPrior + "/test_path_nmse").back()),
                      learnerAlone = numbers(readLines(alone + "/test_path_nmse").back());
  ASSERT_EQ(wrong.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_LT(learned[i], wrong[i]) << "joint " << i;
    EXPECT_LT(withExact[i], 0.1 * learnerAlone[i]) << "joint " << i;
    EXPECT_LT(withExact[i], learned[i]) << "joint " << i;
  }
  std::string report = readFile(heavy + "/report");
  size_t path = report.rfind("nMSE on the held-out path:"), own = report.rfind("nMSE of the prior:"),
         ownPath = report.rfind("nMSE of the prior on the held-out path:");
  ASSERT_NE(own, std::string::npos);
  ASSERT_NE(ownPath, std::string::npos);
  EXPECT_LT(path, own);
  EXPECT_LT(own, ownPath);
  std::string log = readFile(heavy + "/QV.log");
  EXPECT_NE(log.find("Prior: the rigid-body model with per link"), std::string::npos) << log;
  EXPECT_NE(log.find("  link 0 (link1): 1.2 0.01 "), std::string::npos) << log;
}

// Settings that make no sense stop the run at start-up with status 2 and a message.
TEST(PriorRun, WrongSettingsStopTheRun) {
  struct Case {
    const char* settings;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"-prior lwpr", "setting `prior' must be none or rbd, not `lwpr'"},
      {"-control_model best", "setting `control_model' must be learned, exact or prior, not `best'"},
      {"-prior rbd -prior_mass_scale '[1 2]'",
       "setting `prior_mass_scale' needs an array of one value or one per link (3), such as [1.2], "
       "not 2 values"},
      {"-prior rbd -prior_mass_scale 1.2",
       "setting `prior_mass_scale' needs an array of one value or one per link (3), such as [1.2], "
       "not 0 values"},
      {"-prior rbd -prior_com_shift '[0 0 0 0]'",
       "setting `prior_com_shift' needs an array of one value or one per link (3)"},
      {"-prior rbd -prior_mass_scale '[1 0 1]'", "setting `prior_mass_scale' must be positive, not 0"},
      {"-prior rbd -prior_parameter_error 1", "setting `prior_parameter_error' must lie in [0, 1), not 1"},
      {"-prior rbd -prior_seed -1", "setting `prior_seed' must not be negative, not -1"},
  };
  for (const Case& c : cases) {
    std::string dir = copyExample("arm3");
    RunResult r = runProgram(dir, std::string("-nolog -gui 0 -simulation_length 10 ") + c.settings);
    EXPECT_EQ(r.status, 2) << c.settings << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.settings << "\n" << r.err;
  }
}
