// The WAM example under PD control against an independent inverse dynamics: at every
// recorded state the torque the run applied equals Orocos KDL's recursive Newton-Euler
// torque of the same URDF, within 2 % RMS on every joint whose RMS torque exceeds
// 0.1 N m and within 2e-3 N m RMS on the others. Also the KR5 under suggested gains.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "kdl_torques.h"
#include "run_support.h"

TEST(UrdfKdl, WamTorquesAgreeWithKdl) {
  std::string dir = copyExample("wam");
  RunResult r = runProgram(dir, "-nolog -gui 0 -switch_to_model_based -1 -simulation_length 4000");
  ASSERT_EQ(0, r.status) << r.err;
  TorqueAgreement a = compareWithKdl(dir + "/wam.urdf", "/wam7", dir + "/movement_data", 0.01, 1);
  ASSERT_EQ(7u, a.rmsTorque.size());
  EXPECT_GT(a.samples, 3900);
  for (size_t i = 0; i < 7; i++) {
    std::printf("joint %zu: RMS torque %.4g N m, RMS error %.3g N m (%.3g %%)\n", i, a.rmsTorque[i], a.rmsError[i],
                100 * a.rmsError[i] / a.rmsTorque[i]);
    if (a.rmsTorque[i] > 0.1)
      EXPECT_LE(a.rmsError[i], 0.02 * a.rmsTorque[i]) << "joint " << i;
    else
      EXPECT_LE(a.rmsError[i], 2e-3) << "joint " << i;
  }
}

TEST(UrdfKdl, Kr5RunsUnderSuggestedGains) {
  std::string dir = copyExample("kr5");
  RunResult g = runProgram(dir, "--suggest-gains -dcgF kr5.urdf");
  ASSERT_EQ(0, g.status) << g.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(g.out, m, std::regex("\ngains_p = \\[[^\n]*\\]\n")));
  // the suggestion in front of the example's settings: its gains are the ones the run reads
  QVTest::writeFile(dir + "/QV.cfg", g.out + readFile(dir + "/QV.cfg"));
  RunResult r = runProgram(dir, "-nolog -gui 0 -switch_to_model_based -1 -simulation_length 2000");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("steps beyond the joint limits")) << r.out;
}
