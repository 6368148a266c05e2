// Ground truth of a run: the exact model's torques at the test inputs and on the held-out
// path, their files and report blocks, and a held-out path that never reaches the learner.
#include <gtest/gtest.h>

#include <cmath>

#include "run_support.h"

// Three evaluations of 2000 steps each, training from step 1000, PD control throughout.
static const std::string schedule =
    " -simulation_length 6000 -iteration_length 20 -switch_to_model_based -1 -nolog -verbosity 0 -gui 0";

// Every evaluation writes one line of per-joint figures to test_true_nmse and to
// test_path_nmse; the report carries the three blocks after the receptive-field counts; the
// exact model's own nMSE on the test rows (with the raw acceleration) is far below the learner's.
TEST(GroundTruth, EveryEvaluationWritesTheThreeFigures) {
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, schedule + " -acceleration_filter 0");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> nmse = readLines(dir + "/test_nmse"),
                           trueNmse = readLines(dir + "/test_true_nmse"),
                           pathNmse = readLines(dir + "/test_path_nmse");
  ASSERT_EQ(nmse.size(), 3u);
  ASSERT_EQ(trueNmse.size(), 3u);
  ASSERT_EQ(pathNmse.size(), 3u);
  for (const std::string& line : {trueNmse.back(), pathNmse.back()}) {
    ASSERT_EQ(numbers(line).size(), 3u) << line;
    for (double x : numbers(line)) EXPECT_TRUE(std::isfinite(x) && x > 0) << line;
  }
  std::string report = readFile(dir + "/report");
  size_t rfs = report.rfind("Inverse model rfs for output 2"),
         against = report.rfind("nMSE against the exact model:"),
         floor = report.rfind("nMSE of the exact model:"),
         path = report.rfind("nMSE on the held-out path:");
  ASSERT_NE(against, std::string::npos);
  ASSERT_NE(floor, std::string::npos);
  ASSERT_NE(path, std::string::npos);
  EXPECT_LT(rfs, against);
  EXPECT_LT(against, floor);
  EXPECT_LT(floor, path);
  // the floor: the exact model on the rows it explains, far below what the learner reaches
  std::string block = report.substr(floor, path - floor);
  std::vector<double> exact = numbers(block.substr(block.find(' ', block.find('<'))));
  std::vector<double> learned = numbers(nmse.back());
  ASSERT_EQ(exact.size(), 3u) << block;
  for (size_t i = 0; i < 3; i++) EXPECT_LT(exact[i], 0.1 * learned[i]) << block;
}

// The held-out path is only predicted: the saved model is byte for byte the same with the
// path on and off, and the path's file stays empty when it is off.
TEST(GroundTruth, TheHeldOutPathNeverReachesTheLearner) {
  std::string with = copyExample("arm3"), without = copyExample("arm3");
  ASSERT_EQ(runProgram(with, schedule).status, 0);
  RunResult off = runProgram(without, schedule + " -test_path_points 0");
  ASSERT_EQ(off.status, 0) << off.err;
  std::string model = readFile(with + "/inverse_model");
  ASSERT_FALSE(model.empty());
  EXPECT_EQ(model, readFile(without + "/inverse_model"));
  EXPECT_EQ(readFile(with + "/test_nmse"), readFile(without + "/test_nmse"));
  EXPECT_EQ(readLines(with + "/test_path_nmse").size(), 3u);
  EXPECT_EQ(readLines(without + "/test_path_nmse").size(), 0u);
}
