// What the run feeds the model and the controller, read back from its files: the
// samples are the state before the step with the acceleration it produced, the
// composite controller asks the model at the previous desired state, the gains
// anneal from the switch step on, and the computed-torque law follows its formula.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "run_support.h"

namespace {

// The groups of a movement_data line, 3 values each on the default arm.
enum Group { prevPos, prevVel, prevDesPos, prevDesVel, pos, vel, desPos, desVel, fbTorque,
             mdlTorque, torque, acc, desAcc };

TEST(Schedule, DirectInverseSamplesAreTheStateBeforeTheStepAndItsAcceleration) {
  std::string dir = copyExample("arm3");
  // the samples carry the finite difference itself (no low-pass of the example's)
  RunResult r = runProgram(dir, shortSchedule(400) + "-acceleration_filter 0");
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<std::string> movement = readLines(dir + "/movement_data");
  // steps 101 .. 400: odd steps test, even steps train; line j + 1 holds step j
  struct Files {
    const char* inputs;
    const char* targets;
    int firstStep;
  } files[] = {{"train_inputs", "train_targets", 102}, {"test_inputs", "test_targets", 101}};
  for (const Files& f : files) {
    std::vector<std::string> inputs = readLines(dir + "/" + f.inputs);
    std::vector<std::string> targets = readLines(dir + "/" + f.targets);
    ASSERT_EQ(150u, inputs.size());
    for (size_t k = 0; k < inputs.size(); k++) {
      std::vector<double> step = numbers(movement[f.firstStep + 2 * k + 1]);
      std::vector<double> in = numbers(inputs[k]), out = numbers(targets[k]);
      for (int i = 0; i < 3; i++) {
        ASSERT_EQ(step[3 * prevPos + i], in[3 * i]) << f.inputs << " row " << k;
        ASSERT_EQ(step[3 * prevVel + i], in[3 * i + 1]) << f.inputs << " row " << k;
        ASSERT_EQ(step[3 * acc + i], in[3 * i + 2]) << f.inputs << " row " << k;
        ASSERT_EQ(step[3 * torque + i], out[i]) << f.targets << " row " << k;
      }
    }
  }
}

TEST(Schedule, CompositeControlAsksTheModelAtThePreviousDesiredState) {
  // step 1601 is a test step: the saved model is the one that gave its model torque
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(
      dir, "-nolog -gui 0 -verbosity 0 -switch_to_model_based 1500 -simulation_length 1601 "
           "-model_ramp_steps 0");  // the whole model torque from the first composite step
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<double> last = numbers(readLines(dir + "/movement_data").back());
  ASSERT_EQ(39u, last.size());
  // the query the law uses and the one at the current desired state
  std::ofstream(dir + "/queries") << last[6] << " " << last[9] << " " << last[36] << " "
                                  << last[7] << " " << last[10] << " " << last[37] << " "
                                  << last[8] << " " << last[11] << " " << last[38] << "\n"
                                  << last[18] << " " << last[21] << " " << last[36] << " "
                                  << last[19] << " " << last[22] << " " << last[37] << " "
                                  << last[20] << " " << last[23] << " " << last[38] << "\n";
  RunResult p = runProgram(dir, "predict inverse_model queries", "lwpr");
  ASSERT_EQ(0, p.status) << p.err;
  std::vector<std::string> lines = QVTest::lines(p.out);
  ASSERT_EQ(2u, lines.size()) << p.out;
  std::vector<double> previousQuery = numbers(lines[0]), currentQuery = numbers(lines[1]);
  for (int i = 0; i < 3; i++) {
    double modelTorque = last[3 * mdlTorque + i];
    ASSERT_NE(0.0, modelTorque);
    // three units of the sixth digit: the files carry six significant digits
    double tolerance = 3 * std::pow(10.0, std::floor(std::log10(std::fabs(modelTorque))) - 5);
    EXPECT_NEAR(modelTorque, previousQuery[i], tolerance) << "joint " << i;
    EXPECT_GT(std::fabs(modelTorque - currentQuery[i]), 2 * tolerance) << "joint " << i;
  }
}

TEST(Schedule, GainsAnnealFromTheSwitchStepOn) {
  // iterations of 400 steps: with the switch at 800 the first annealing is at step 800
  struct Case {
    const char* switchStep;
    size_t gainLines;  // the initial line and one per annealing
  } cases[] = {{"800", 2}, {"799", 2}, {"801", 1}};
  for (const Case& c : cases) {
    std::string dir = copyExample("arm3");
    RunResult r = runProgram(dir, "-nolog -gui 0 -verbosity 0 -iteration_length 4 "
                                  "-start_training_at 100 -simulation_length 1000 "
                                  "-switch_to_model_based " + std::string(c.switchStep));
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(c.gainLines, readLines(dir + "/gains").size()) << "switch at " << c.switchStep;
  }
}

TEST(Schedule, ComputedTorqueCommandsFollowTheLawWithTheKeptError) {
  // commanded = qdd_d + P e + D (e - e_prev), e = q_d - q, q measured before the step
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, shortSchedule(800) + "-computed_torque_control 1 -composite_control 0");
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<std::string> movement = readLines(dir + "/movement_data");
  std::vector<std::string> commanded = readLines(dir + "/commanded_accelerations");
  ASSERT_EQ(200u, commanded.size());  // steps 601 .. 800
  std::vector<double> gains = numbers(readLines(dir + "/gains")[0]);  // P I D per joint
  double checked = 0;
  for (int j = 602; j <= 800; j++) {
    std::vector<double> now = numbers(movement[j + 1]), before = numbers(movement[j]);
    std::vector<double> c = numbers(commanded[j - 601]);
    for (int i = 0; i < 3; i++) {
      double e = now[3 * desPos + i] - now[3 * prevPos + i];
      double ePrevious = before[3 * desPos + i] - before[3 * prevPos + i];
      double expected = now[3 * desAcc + i] + gains[3 * i] * e + gains[3 * i + 2] * (e - ePrevious);
      // the file values carry six digits: P and D times a rounding of the positions
      double tolerance = 1e-4 * std::fabs(expected) +
                         2e-5 * (gains[3 * i] + 2 * gains[3 * i + 2]) *
                             (std::fabs(now[3 * prevPos + i]) + std::fabs(now[3 * desPos + i]) + 1e-3);
      ASSERT_NEAR(expected, c[i], tolerance) << "step " << j << " joint " << i;
      checked = std::max(checked, std::fabs(gains[3 * i + 2] * (e - ePrevious)) / (tolerance + 1e-12));
    }
  }
  EXPECT_GT(checked, 10);  // the D term is far above the rounding somewhere
}

}  // namespace
