// The default experiment, the seven-joint example and the WAM (a URDF robot) from start to
// end: the learned model
// improves and makes the tracking of every joint better, and the saved model is the one the run
// reported.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "run_support.h"

namespace {

// RMS of position - desired position in iteration m (4000 steps each), over joints first ..
// last of n.
double trackingError(const std::vector<std::string>& movement, int m, int first = 0,
                     int last = 2, int n = 3) {
  double sum = 0;
  int count = 0;
  for (int j = (m - 1) * 4000 + 1; j <= m * 4000; j++) {
    std::vector<double> v = numbers(movement.at(j + 1));  // line 0 is the initial state
    for (int i = first; i <= last; i++) {
      double e = v[4 * n + i] - v[6 * n + i];
      sum += e * e;
      count++;
    }
  }
  return std::sqrt(sum / count);
}

TEST(DefaultExperiment, LearningPaysOff) {
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, "-nolog -gui 0");
  ASSERT_EQ(0, r.status) << r.err;
  for (int m = 1; m <= 5; m++)
    EXPECT_NE(std::string::npos, r.out.find("End of iteration " + std::to_string(m) + "\n"));

  // the nMSE of every joint falls from the first to the fifth iteration
  std::vector<std::string> nmse = readLines(dir + "/test_nmse");
  ASSERT_EQ(5u, nmse.size());
  std::vector<double> first = numbers(nmse[0]), last = numbers(nmse[4]);
  for (int i = 0; i < 3; i++) EXPECT_LT(last[i], first[i]) << "joint " << i;
  // and ends at 0.02 or below
  for (int i = 0; i < 3; i++) EXPECT_LE(last[i], 0.02) << "joint " << i;

  // composite control with annealed gains tracks at least twice as well as PD alone
  std::vector<std::string> movement = readLines(dir + "/movement_data");
  ASSERT_EQ(20002u, movement.size());
  for (const std::string& line : movement) {
    std::vector<double> v = numbers(line);
    ASSERT_EQ(39u, v.size());
    for (double x : v) ASSERT_TRUE(std::isfinite(x)) << line;
  }
  EXPECT_LE(trackingError(movement, 5), 0.5 * trackingError(movement, 2));
  // and every joint tracks better than under PD alone
  for (int i = 0; i < 3; i++)
    EXPECT_LT(trackingError(movement, 5, i, i), trackingError(movement, 2, i, i)) << "joint " << i;

  // the saved model has the receptive fields of the last report
  RunResult report = runProgram(dir, "report inverse_model", "lwpr");
  ASSERT_EQ(0, report.status) << report.err;
  for (int i = 0; i < 3; i++) {
    std::string tag = "Inverse model rfs for output " + std::to_string(i) + ": ";
    size_t at = r.out.rfind(tag);
    ASSERT_NE(std::string::npos, at);
    std::string count = r.out.substr(at + tag.size(), r.out.find('\n', at) - at - tag.size());
    EXPECT_NE(std::string::npos,
              report.out.find(std::to_string(i) + "th output dimension: # models=" + count + ","))
        << report.out.substr(0, 300);
  }
}

TEST(DefaultExperiment, SevenJointArmLearnsAndTracksBetterThanPd) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a whole seven-joint run takes too long under the sanitizers";
#endif
  std::string dir = copyExample("arm7");
  RunResult r = runProgram(dir, "-nolog -gui 0");
  ASSERT_EQ(0, r.status) << r.err;

  // every joint's nMSE at iteration 5 is below its value at iteration 2 (the last under PD)
  // and below 0.05
  std::vector<std::string> nmse = readLines(dir + "/test_nmse");
  ASSERT_EQ(5u, nmse.size());
  std::vector<double> pd = numbers(nmse[1]), last = numbers(nmse[4]);
  ASSERT_EQ(7u, last.size());
  for (int i = 0; i < 7; i++) {
    EXPECT_LT(last[i], pd[i]) << "joint " << i;
    EXPECT_LT(last[i], 0.05) << "joint " << i;
  }

  // composite control tracks over all joints at most half as far off as PD, and no joint worse
  std::vector<std::string> movement = readLines(dir + "/movement_data");
  ASSERT_EQ(20002u, movement.size());
  EXPECT_LE(trackingError(movement, 5, 0, 6, 7), 0.5 * trackingError(movement, 2, 0, 6, 7));
  for (int i = 0; i < 7; i++)
    EXPECT_LE(trackingError(movement, 5, i, i, 7), trackingError(movement, 2, i, i, 7))
        << "joint " << i;
}

TEST(DefaultExperiment, WamFromItsUrdfLearnsAndTracksBetterThanPd) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a whole seven-joint run takes too long under the sanitizers";
#endif
  std::string dir = copyExample("wam");
  RunResult r = runProgram(dir, "-nolog -gui 0");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("steps beyond the joint limits (of 20001 steps")) << r.out;

  // every joint's nMSE falls from iteration 2 (the last under PD) to iteration 5
  std::vector<std::string> nmse = readLines(dir + "/test_nmse");
  ASSERT_EQ(5u, nmse.size());
  std::vector<double> pd = numbers(nmse[1]), last = numbers(nmse[4]);
  ASSERT_EQ(7u, last.size());
  for (int i = 0; i < 7; i++) EXPECT_LT(last[i], pd[i]) << "joint " << i;

  // composite control tracks every joint better than PD over the last iteration
  std::vector<std::string> movement = readLines(dir + "/movement_data");
  ASSERT_EQ(20002u, movement.size());
  for (int i = 0; i < 7; i++)
    EXPECT_LT(trackingError(movement, 5, i, i, 7), trackingError(movement, 2, i, i, 7)) << "joint " << i;
}

}  // namespace
