// The whole program on the default arm with a short schedule: data files,
// evaluations, control modes, flag reconciliation, halts and the end of run.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "run_support.h"

namespace {

const std::string shortRun = shortSchedule(1200);

// Number of lines of text that start with prefix.
int countLines(const std::string& text, const std::string& prefix) {
  int count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    if (text.compare(pos, prefix.size(), prefix) == 0) count++;
    pos = end + 1;
  }
  return count;
}

TEST(Driver, DataFilesHaveTheirShapesAndPredictionsMatchTestRows) {
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, shortRun);
  ASSERT_EQ(0, r.status) << r.err;
  // movement data: the initial line and one per step, 13n values
  std::vector<std::string> movement = readLines(dir + "/movement_data");
  ASSERT_EQ(1202u, movement.size());
  for (const std::string& line : movement) ASSERT_EQ(39u, numbers(line).size());
  // the initial line: zero desired values and torques, previous position = position
  std::vector<double> first = numbers(movement[0]);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(first[i], first[12 + i]);
    EXPECT_EQ(0.0, first[18 + i]);
    EXPECT_EQ(0.0, first[30 + i]);
  }
  // samples: steps 101 .. 1200, even steps train
  std::vector<std::string> trainInputs = readLines(dir + "/train_inputs");
  EXPECT_EQ(550u, trainInputs.size());
  for (const std::string& line : trainInputs) ASSERT_EQ(9u, numbers(line).size());
  EXPECT_EQ(550u, readLines(dir + "/train_targets").size());
  EXPECT_EQ(550u, readLines(dir + "/test_inputs").size());
  // three evaluations (steps 400, 800, 1200): 150 + 200 + 200 test rows
  std::vector<std::string> predictions = readLines(dir + "/test_predictions");
  EXPECT_EQ(550u, predictions.size());
  EXPECT_EQ(3u, readLines(dir + "/test_mse").size());
  EXPECT_EQ(3u, readLines(dir + "/test_nmse").size());
  EXPECT_EQ(1, countLines(r.out, "End of iteration 1"));
  EXPECT_EQ(1, countLines(r.out, "End of iteration 3"));
  EXPECT_EQ(3, countLines(r.out, "----------------------------------"));
  EXPECT_EQ(9, countLines(r.out, "Inverse model rfs for output "));
  EXPECT_NE(std::string::npos, r.out.find("\nSaving inv model\n"));
  EXPECT_NE(std::string::npos, r.out.find("\nSaved inv model\n"));
  EXPECT_NE(std::string::npos, readFile(dir + "/inverse_model").find("LWPR"));
  // the report file holds the same evaluation text as standard output
  std::string report = readFile(dir + "/report");
  EXPECT_NE(std::string::npos, r.out.find(report.substr(0, 200)));
}

TEST(Driver, EveryStepTrainingGivesEmptyEvaluations) {
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, shortSchedule(800) + "-train_subsample_rate 1");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, readLines(dir + "/test_inputs").size());
  std::vector<std::string> mse = readLines(dir + "/test_mse");
  ASSERT_EQ(2u, mse.size());
  EXPECT_EQ("", mse[0]);
  EXPECT_EQ(std::vector<std::string>({"", ""}), readLines(dir + "/test_predictions"));
  EXPECT_EQ(8, countLines(r.out, "<0>"));
}

TEST(Driver, ComputedTorqueControlRecordsOneLinePerStep) {
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, shortRun + "-computed_torque_control 1 -composite_control 0");
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<std::string> lines = readLines(dir + "/commanded_accelerations");
  EXPECT_EQ(600u, lines.size());  // steps 601 .. 1200
  for (const std::string& line : lines) ASSERT_EQ(3u, numbers(line).size());
  // no feedback torque after the switch; every value finite, every joint near its stops at most
  std::vector<double> last = numbers(readLines(dir + "/movement_data").back());
  for (int i = 0; i < 3; i++) EXPECT_EQ(0.0, last[24 + i]);
  const double stops[3] = {2.5, 1.2, 1.5};
  for (const std::string& line : readLines(dir + "/movement_data")) {
    std::vector<double> v = numbers(line);
    for (double x : v) ASSERT_TRUE(std::isfinite(x)) << line;
    for (int i = 0; i < 3; i++) ASSERT_LE(std::fabs(v[12 + i]), stops[i] + 0.2) << line;
  }
}

TEST(Driver, ConflictingFlagsAreReconciledWithCautionLines) {
  struct Case {
    const char* flags;
    const char* caution;
    const char* then;
  } cases[] = {
      {"-composite_control 1 -computed_torque_control 1",
       "CAUTION: You have set flags true for both computed torque and composite control",
       "Going to use composite control"},
      {"-feedback_error_learning 1 -direct_inverse_learning 1",
       "CAUTION: You have set flags true for both feedback error learning and direct inverse "
       "learning",
       "Going to use direct inverse learning"},
      {"-feedback_error_learning 1 -direct_inverse_learning 0 -computed_torque_control 1 "
       "-composite_control 0",
       "CAUTION: Trying to use feedback error learning without a composite controller",
       "Switching to composite control"},
  };
  for (const Case& c : cases) {
    std::string dir = copyExample("arm3");
    RunResult r = runProgram(dir, shortRun + c.flags);
    ASSERT_EQ(0, r.status) << c.flags << r.err;
    EXPECT_EQ(1, countLines(r.out, c.caution)) << c.flags;
    EXPECT_NE(std::string::npos, r.out.find(std::string(c.caution) + "\n" + c.then + "\n"));
  }
}

TEST(Driver, FeedbackErrorLearningTrainsOnTheDesiredState) {
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, shortRun + "-feedback_error_learning 1 -direct_inverse_learning 0");
  ASSERT_EQ(0, r.status) << r.err;
  // train input of step 102 = (previous desired position, previous desired velocity,
  // desired acceleration) of that step, as written to movement_data
  std::vector<double> input = numbers(readLines(dir + "/train_inputs")[0]);
  std::vector<double> step = numbers(readLines(dir + "/movement_data")[103]);
  for (int i = 0; i < 3; i++) {
    EXPECT_DOUBLE_EQ(step[6 + i], input[3 * i]);
    EXPECT_DOUBLE_EQ(step[9 + i], input[3 * i + 1]);
    EXPECT_DOUBLE_EQ(step[36 + i], input[3 * i + 2]);
  }
}

TEST(Driver, ZeroLengthRunTakesOneStep) {
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, "-nolog -gui 0 -simulation_length 0");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0, r.out.find("0\n"));
  EXPECT_EQ(2u, readLines(dir + "/movement_data").size());
  EXPECT_EQ(0u, readLines(dir + "/train_inputs").size());
}

TEST(Driver, MeaninglessSettingsStopAtStartUp) {
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"-step 0", "setting `step' must be positive, not 0"},
      {"-step -0.01", "setting `step' must be positive, not -0.01"},
      {"-iteration_length 0", "setting `iteration_length' must be positive, not 0"},
      {"-iteration_length 1073741824", "setting `iteration_length' must be at most 42949672"},
      {"-train_subsample_rate 0", "setting `train_subsample_rate' must be positive, not 0"},
      {"-simulation_length 5000000000", "setting `simulation_length': `5000000000' on the command "
                                        "line is not a whole number from 0 to 4294967295"},
      {"-simulation_length -3", "setting `simulation_length': `-3' on the command line is not a "
                                "whole number from 0 to 4294967295"},
  };
  for (const Case& c : cases) {
    std::string dir = copyExample("arm3");
    RunResult r = runProgram(dir, std::string("-nolog -gui 0 ") + c.args);
    EXPECT_EQ(2, r.status) << c.args;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.args << "\n" << r.err;
    EXPECT_EQ(0u, readLines(dir + "/train_inputs").size());
  }
}

TEST(Driver, ModelAskedBeforeItsFirstSampleAnswersZero) {
  // composite control from step 1 (and from step 501) with a model that has no sample yet:
  // the model torque is 0 until training starts after step 1000, then it is the model's
  for (const char* switchStep : {"0", "500"}) {
    std::string dir = copyExample("arm3");
    RunResult r = runProgram(dir, std::string("-nolog -gui 0 -verbosity 0 -simulation_length 2000 "
                                              "-model_ramp_steps 0 -start_training_at 1000 "
                                              "-switch_to_model_based ") + switchStep);
    ASSERT_EQ(0, r.status) << switchStep << "\n" << r.err;
    std::vector<std::string> movement = readLines(dir + "/movement_data");
    ASSERT_EQ(2002u, movement.size());
    double later = 0;
    for (size_t j = 0; j < movement.size(); j++) {
      std::vector<double> x = numbers(movement[j]);
      for (int i = 27; i < 30; i++) {  // line j: the model torque of step j - 1
        if (j <= 1003) ASSERT_EQ(0.0, x[i]) << "step " << j - 1;  // up to the first sample
        later = std::max(later, std::fabs(x[i]));
      }
    }
    EXPECT_GT(later, 0.0) << switchStep;  // once trained, the model answers
  }
}

TEST(Driver, WrongRobotFileStopsWithTheReadersMessage) {
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, "-nolog -gui 0 -dcgF no_such_robot");
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos, r.err.find("could not open file `no_such_robot' for input"));
}

// The whitespace-separated words of a line, for comparing numbers as they were written.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

TEST(Driver, SamplesCarryTheMeasuredAccelerationUnlessFiltered) {
  // step j's sample holds the acceleration of movement_data line j + 1 (column 33 + i), as it
  // stands without a filter and low-passed, a_f := a_f + g (a - a_f), with one
  for (double tau : {0.0, 0.05}) {
    std::string dir = copyExample("arm3");
    RunResult r = runProgram(dir, shortRun + "-acceleration_filter " + std::to_string(tau));
    ASSERT_EQ(0, r.status) << r.err;
    std::vector<std::string> movement = readLines(dir + "/movement_data");
    std::vector<std::string> train = readLines(dir + "/train_inputs");
    std::vector<std::string> test = readLines(dir + "/test_inputs");
    ASSERT_EQ(550u, train.size());
    ASSERT_EQ(550u, test.size());
    double g = tau > 0 ? 1 - std::exp(-0.01 / tau) : 1;
    double largest = 0;  // the largest |filtered - measured| seen
    std::vector<double> previous;
    for (int j = 101; j <= 1200; j++) {
      const std::string& sample = j % 2 == 0 ? train[(j - 102) / 2] : test[(j - 101) / 2];
      std::vector<std::string> measured = words(movement[j + 1]);
      std::vector<double> in = numbers(sample), a = numbers(movement[j + 1]);
      for (int i = 0; i < 3; i++) {
        if (tau == 0) {
          EXPECT_EQ(measured[33 + i], words(sample)[3 * i + 2]) << "step " << j;
        } else if (!previous.empty()) {
          // both readings carry six significant digits
          double before = previous[3 * i + 2], expected = before + g * (a[33 + i] - before);
          double rounding = 1e-5 * (1e-3 + std::fabs(before) + std::fabs(a[33 + i]));
          EXPECT_NEAR(expected, in[3 * i + 2], rounding) << "step " << j;
        }
        largest = std::max(largest, std::fabs(in[3 * i + 2] - a[33 + i]));
        EXPECT_EQ(measured[i], words(sample)[3 * i]) << "step " << j;  // previous positions
      }
      previous = in;
    }
    if (tau > 0) {
      EXPECT_GT(largest, 0.01);
    }
  }
}

TEST(Driver, ModelRampScalesTheFirstModelTorque) {
  // both runs are alike up to the switch; the first composite step (2001) applies 1/100 of the
  // model torque with a ramp of 100 steps, the same feedback torque, and later steps differ
  const std::string run = "-nolog -gui 0 -verbosity 0 -switch_to_model_based 2000 "
                          "-simulation_length 2200 ";
  std::string plainDir = copyExample("arm3"), rampDir = copyExample("arm3");
  RunResult plain = runProgram(plainDir, run + "-model_ramp_steps 0");
  RunResult ramp = runProgram(rampDir, run + "-model_ramp_steps 100");
  ASSERT_EQ(0, plain.status) << plain.err;
  ASSERT_EQ(0, ramp.status) << ramp.err;
  std::vector<std::string> a = readLines(plainDir + "/movement_data");
  std::vector<std::string> b = readLines(rampDir + "/movement_data");
  ASSERT_EQ(2202u, a.size());
  ASSERT_EQ(a.size(), b.size());
  for (int j = 0; j <= 2000; j++) ASSERT_EQ(a[j + 1], b[j + 1]) << "step " << j;
  std::vector<double> first = numbers(a[2002]), ramped = numbers(b[2002]);
  for (int i = 0; i < 3; i++) {
    ASSERT_NE(0.0, first[27 + i]);
    EXPECT_NEAR(first[27 + i] / 100, ramped[27 + i], 1e-5 * std::fabs(first[27 + i]));
    EXPECT_EQ(first[24 + i], ramped[24 + i]);
  }
  EXPECT_NE(a[2201], b[2201]);
}

TEST(Driver, SevenJointArmLearnsWithTwentyOneInputs) {
  std::string dir = copyExample("arm7");
  RunResult r = runProgram(dir, shortRun);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(91u, numbers(readLines(dir + "/movement_data")[0]).size());
  EXPECT_EQ(21u, numbers(readLines(dir + "/train_inputs")[0]).size());
  EXPECT_EQ(3u, readLines(dir + "/test_nmse").size());
  EXPECT_NE(std::string::npos, r.out.find("Inverse model rfs for output 6: "));
}

TEST(Driver, MeshExampleRunsLikeTheDefaultOne) {
  std::string dir = copyExample("mesh");
  RunResult r = runProgram(dir, shortRun);
  ASSERT_EQ(0, r.status) << r.err;
  // the forearm's mass comes from its mesh, the hand's from its file
  EXPECT_NE(std::string::npos, r.out.find("numTri = "));
  EXPECT_NE(std::string::npos, r.out.find("\nVolume: "));
  EXPECT_EQ(1202u, readLines(dir + "/movement_data").size());
  EXPECT_EQ(3u, readLines(dir + "/test_nmse").size());
}

TEST(Driver, RobotFileMessagesReachTheUser) {
  // an unknown joint letter is reported and the run goes on
  std::string dir = copyExample("arm3");
  std::string robot = readFile(dir + "/arm3");
  size_t at = robot.find("p(-1.5 1.5) ;");
  ASSERT_NE(std::string::npos, at);
  std::ofstream(dir + "/letter") << robot.substr(0, at) << "x " << robot.substr(at);
  RunResult r = runProgram(dir, "-nolog -gui 0 -simulation_length 10 -dcgF letter");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find(": unknown Joint read tag: x\n")) << r.err;

  // a joint naming an unknown body stops with the reader's message
  std::ofstream(dir + "/unknown") << "<DCGraph>\nB a <> m(1) s(0 0 0.2 0.05) ;\nJ nobody-a <||> ;\n</DCGraph>\n";
  r = runProgram(dir, "-nolog -gui 0 -simulation_length 10 -dcgF unknown");
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos, r.err.find("reading edge: don't know from-name nobody")) << r.err;
}

}  // namespace
