// Values that are not finite, or beyond what the physics engine can take, never reach
// the engine or the learner: the run stops through the check frame with a message
// naming the value, the step and where it came from (a robot file's values at reading
// time with status 2), and the data files written so far hold whole lines.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "run_support.h"

namespace {

// A run of arm3 with one robot line edited (from replaced by to) and extra settings, and
// what it must end with.
struct Case {
  const char* from;  // text of arm3 to replace, or "" for the robot as it is
  const char* to;
  std::string args;
  int status;
  std::string message;  // the halt message, or its start
};

// The number of words of a line (numbers, inf and nan alike).
size_t wordCount(const std::string& line) {
  std::istringstream is(line);
  size_t count = 0;
  for (std::string word; is >> word;) count++;
  return count;
}

// Every data file with text ends with a whole line; movement_data has 39 values a line.
void expectWholeLines(const std::string& dir, const std::string& what) {
  for (const char* name : {"movement_data", "train_inputs", "train_targets", "test_inputs",
                           "test_targets"}) {
    std::string text = readFile(dir + "/" + name);
    if (!text.empty()) EXPECT_EQ('\n', text.back()) << name << " of " << what;
  }
  for (const std::string& line : readLines(dir + "/movement_data"))
    EXPECT_EQ(39u, wordCount(line)) << what;
}

// The robot text of arm3 with from replaced by to.
std::string edited(const std::string& robot, const char* from, const char* to) {
  if (!*from) return robot;
  size_t at = robot.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  if (at == std::string::npos) return robot;
  return std::string(robot).replace(at, std::strlen(from), to);
}

TEST(FiniteValues, ValuesTheEngineOrTheLearnerCannotTakeStopTheRunNamingThem) {
  // an amplitude of 1e308 and 300 cycles per iteration: the desired velocity of joint 0
  // (a difference of 1e308-sized positions over 0.01 s) overflows; no feedback on joint 0
  std::string overflowingWave =
      "-amplitude \"[1e308 0.5 0.6]\" -no_of_cycles \"[300 4 5]\" -gains_p \"[0 300 80]\" "
      "-gains_d \"[0 1000 400]\" ";
  const Case cases[] = {
      // torques beyond the engine's bound, or not finite
      {"", "", "-gains_p \"[1e150 300 80]\"", 1,
       "torque of joint 0 at step 2 is 7.53974e+147 (feedback 7.53974e+147, model 0): beyond "
       "the bound 1e+12 N·m that the physics engine can take"},
      {"", "", "-amplitude \"[1e308 0.5 0.6]\" -no_of_cycles \"[300 4 5]\" -gains_p \"[10 300 80]\"",
       1, "torque of joint 0 at step 2 is inf (feedback inf, model 0): not a finite number"},
      // torques inside the bound that blow the arm up: the state after the step
      {"", "", "-gains_p \"[1e11 300 80]\"", 1,
       "the physics engine's state after step 2 has blown up: body `link1' angular velocity"},
      // the robot file's frames at reading time
      {"B base <t(0 0 0.25)>", "B base <t(1e155 0 0.25)>", "", 2,
       "body `base': frame translation (1e+155 0 0.25) lies beyond the bound 1e+06 m that the "
       "physics engine can take"},
      {"B base <t(0 0 0.25)>", "B base <t(0 0 0.25) v(1e308 0 0)>", "", 2,
       "body `base': frame velocity (1e+308 0 0) lies beyond the bound 1e+06 m/s"},
      {"B link1 <>", "B link1 <w(0 0 2e6)>", "", 2,
       "body `link1': frame angular velocity (0 0 2e+06) lies beyond the bound 1e+06 rad/s"},
      {"J link2-link3 <t(0 0 0.15)|", "J link2-link3 <t(1e155 0 0.15)|", "", 2,
       "joint `link2-link3': parentToJoint translation (1e+155 0 0.15) lies beyond the bound 1e+06 m"},
      {"J link2-link3 <t(0 0 0.15)|", "J link2-link3 <t(0 0 0.15)|w(1e7 0 0)", "", 2,
       "joint `link2-link3': jointMotion angular velocity (1e+07 0 0) lies beyond the bound "
       "1e+06 rad/s"},
      {"||t(0 0 0.15)>", "||t(0 0 0.15) v(0 0 1e300)>", "", 2,
       "joint `link2-link3': jointToChild velocity (0 0 1e+300) lies beyond the bound 1e+06 m/s"},
      // each frame within the bound, the chain of joints beyond it
      {"J base-link1 <t(0 0 0.25)", "J base-link1 <s1e6 t(0 0 0.9)", "", 2,
       "body `link1': placed frame translation (0 0 1.135e+06) lies beyond the bound 1e+06 m"},
      // a training sample of feedback error learning carries the desired state
      {"", "", overflowingWave + "-feedback_error_learning 1 -direct_inverse_learning 0", 1,
       "the training sample at step 102 is not finite: desired velocity of joint 0 is -inf"},
      // the model query of composite control is the desired state too
      {"", "", overflowingWave + "-switch_to_model_based 200", 1,
       "the model query at step 201 is not finite: desired velocity of joint 0 is inf"},
  };
  for (const Case& c : cases) {
    std::string what = std::string(c.to) + " " + c.args;
    std::string dir = copyExample("arm3");
    QVTest::writeFile(dir + "/arm3", edited(readFile(dir + "/arm3"), c.from, c.to));
    RunResult r = runProgram(dir, "-nolog -gui 0 -verbosity 0 -start_training_at 100 "
                                  "-simulation_length 400 " + c.args);
    EXPECT_EQ(c.status, r.status) << what << "\n" << r.err;
    EXPECT_NE(std::string::npos, r.err.find(" --- " + c.message)) << what << "\n" << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("ODE")) << what << "\n" << r.err;
    expectWholeLines(dir, what);
    if (c.status == 2) EXPECT_EQ(0u, readLines(dir + "/movement_data").size()) << what;
  }
}

// A halt in the step loop flushes every data file: movement_data holds the start-up line and
// one line per step before the halt (steps 0 to 200), the sample files their 50 rows each.
TEST(FiniteValues, HaltInTheStepLoopKeepsTheStepsBeforeIt) {
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, "-nolog -gui 0 -verbosity 0 -start_training_at 100 "
                                "-simulation_length 400 -amplitude \"[1e308 0.5 0.6]\" "
                                "-no_of_cycles \"[300 4 5]\" -gains_p \"[0 300 80]\" "
                                "-gains_d \"[0 1000 400]\" -switch_to_model_based 200");
  ASSERT_EQ(1, r.status) << r.err;
  EXPECT_EQ(202u, readLines(dir + "/movement_data").size());
  EXPECT_EQ(50u, readLines(dir + "/train_inputs").size());
  EXPECT_EQ(50u, readLines(dir + "/test_targets").size());
}

}  // namespace
