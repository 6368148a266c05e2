// Batch use: a run stopped by a signal ends cleanly, and a saved model lets a
// later run continue learning where the first one stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "run_support.h"

namespace {

// Starts the program in dir in the background; returns its process id.
pid_t startProgram(const std::string& dir, const std::string& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string cmd = "exec " + programCommand(args);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
    _exit(127);
  }
  return pid;
}

TEST(Batch, SignalFinishesTheStepAndEndsTheRunNormally) {
  struct Case {
    int signal;
    int status;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const Case& c : cases) {
    std::string dir = copyExample("arm3");
    pid_t pid = startProgram(dir, "-gui 0 -verbosity 0 -simulation_length 2000000");
    // wait until the run is learning (the first training steps are past step 1000)
    for (int i = 0; i < 600 && readLines(dir + "/movement_data").size() < 3000; i++) usleep(50000);
    kill(pid, c.signal);
    int raw = 0;
    waitpid(pid, &raw, 0);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(c.status, WEXITSTATUS(raw));
    // every data line is complete
    for (const std::string& line : readLines(dir + "/movement_data"))
      ASSERT_EQ(39u, numbers(line).size());
    for (const std::string& line : readLines(dir + "/train_inputs"))
      ASSERT_EQ(9u, numbers(line).size());
    // the model was saved and reads back
    RunResult report = runProgram(dir, "report inverse_model", "lwpr");
    EXPECT_EQ(0, report.status) << report.err;
    EXPECT_NE(std::string::npos, report.out.find("LWPR report:"));
    // the log has its closing lines
    std::string log = readFile(dir + "/QV.log");
    EXPECT_NE(std::string::npos, log.find("Execution stop:"));
    EXPECT_NE(std::string::npos, log.find("Process  user time:"));
  }
}

// The nMSE of one joint in the first evaluation line of a run folder.
double firstNmse(const std::string& dir, int joint) {
  return numbers(readLines(dir + "/test_nmse").at(0)).at(joint);
}

TEST(Batch, LoadedModelContinuesLearning) {
  const std::string schedule = "-nolog -gui 0 -verbosity 0 -simulation_length 12000 ";
  std::string first = copyExample("arm3");
  ASSERT_EQ(0, runProgram(first, schedule).status);
  std::string fresh = copyExample("arm3");
  ASSERT_EQ(0, runProgram(fresh, "-nolog -gui 0 -verbosity 0 -simulation_length 4000").status);
  std::string continued = copyExample("arm3");
  RunResult r = runProgram(continued, "-nolog -gui 0 -verbosity 0 -simulation_length 4000 "
                                       "-load_model '" + first + "/inverse_model'");
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<double> last = numbers(readLines(first + "/test_nmse").back());
  for (int j = 0; j < 3; j++) {
    EXPECT_LT(firstNmse(continued, j), 0.5 * firstNmse(fresh, j)) << "joint " << j;
    EXPECT_LT(firstNmse(continued, j), 3 * last[j] + 1e-3) << "joint " << j;
  }
}

}  // namespace
