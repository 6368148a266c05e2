// The program on URDF robots. The WAM example under PD control against an independent
// inverse dynamics: at every recorded state the torque the run applied equals Orocos KDL's
// recursive Newton-Euler torque of the same URDF, within 2 % RMS on every joint whose RMS
// torque exceeds 0.1 N m and within 2e-3 N m RMS on the others. The KR5 under suggested
// gains; the log's joint names; the effort clamp; a bad file as a person meets it.
#include <gtest/gtest.h>

#include <cmath>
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

TEST(UrdfProgram, LogNamesTheJointsAndTheEndCountsTheLimits) {
  std::string dir = copyExample("wam");
  RunResult r = runProgram(dir, "-gui 0 -switch_to_model_based -1 -simulation_length 300");
  ASSERT_EQ(0, r.status) << r.err;
  std::string log = readFile(dir + "/QV.log");
  EXPECT_NE(std::string::npos, log.find("joint 0: `/j1' revolute from `world' to `/wam1', range [-2.6, 2.6], "
                                        "effort 1.8, velocity 0.75\n")) << log;
  EXPECT_NE(std::string::npos, log.find("joint 6: `/j7' revolute from `/wam6' to `/wam7'")) << log;
  EXPECT_NE(std::string::npos, r.out.find("steps beyond the joint limits (of 301 steps; torques not clamped):\n"
                                          "  joint 0 `/j1': effort ")) << r.out;
  EXPECT_NE(std::string::npos, r.err.find("robot file `wam.urdf' (URDF): read links'")) << r.err;
}

TEST(UrdfProgram, EffortLimitsClampTheAppliedTorque) {
  // the WAM's limits per joint; with effort_limits 1 no applied torque goes beyond them
  const double limit[7] = {1.8, 1.8, 1.8, 1.6, 0.6, 0.6, 0.174};
  std::string dir = copyExample("wam");
  RunResult r = runProgram(dir, "-nolog -gui 0 -switch_to_model_based -1 -simulation_length 300 -effort_limits 1");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("torques clamped to the effort limit")) << r.out;
  int atLimit = 0;
  for (const std::string& line : readLines(dir + "/movement_data")) {
    std::vector<double> v = numbers(line);
    ASSERT_EQ(91u, v.size());
    for (int i = 0; i < 7; i++) {
      EXPECT_LE(std::fabs(v[70 + i]), limit[i] + 1e-9) << i;
      atLimit += std::fabs(v[70 + i]) == limit[i];
    }
  }
  EXPECT_GT(atLimit, 100);  // the shoulder cannot hold the arm within 1.8 N m: the clamp acts
}

TEST(UrdfProgram, BadFileStopsWithStatusTwoAndOneMessage) {
  std::string dir = copyExample("wam");
  QVTest::writeFile(dir + "/bad.urdf",
                    "<robot name=\"r\"><link name=\"world\"/><link name=\"arm\"><inertial><mass value=\"-2\"/>"
                    "<inertia ixx=\"1\" iyy=\"1\" izz=\"1\" ixy=\"0\" ixz=\"0\" iyz=\"0\"/></inertial></link>"
                    "<joint name=\"j\" type=\"continuous\"><parent link=\"world\"/><child link=\"arm\"/></joint></robot>");
  RunResult r = runProgram(dir, "-nolog -gui 0 -dcgF bad.urdf");
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("robot file `bad.urdf': link `arm': <inertial><mass value=-2> is negative"))
      << r.err;
  EXPECT_FALSE(QVTest::fileExists(dir + "/movement_data"));  // stopped before any data file
}

TEST(UrdfProgram, SuggestedGainsComeFromTheJointInertia) {
  // the pendulum of inertia 0.3 + 2 (0.5)^2 = 0.8 about its pivot: P = w^2 0.8, D = 2 z w 0.8 / step
  QVTest::TempDir dir;
  QVTest::writeFile(dir.file("p.urdf"),
                    "<robot name=\"p\"><link name=\"world\"/><link name=\"arm\"><inertial><origin xyz=\"0 0 -0.5\" "
                    "rpy=\"0 0 1.5707963267948966\"/><mass value=\"2\"/><inertia ixx=\"0.3\" iyy=\"0.02\" izz=\"0.05\" "
                    "ixy=\"0\" ixz=\"0\" iyz=\"0\"/></inertial></link><joint name=\"j\" type=\"continuous\"><parent "
                    "link=\"world\"/><child link=\"arm\"/><origin xyz=\"0 0 1\"/><axis xyz=\"0 1 0\"/></joint></robot>");
  QVTest::writeFile(dir.file("QV.cfg"), "");
  RunResult r = runProgram(dir.path(), "--suggest-gains -cfg QV.cfg -dcgF p.urdf -suggest_bandwidth 4 -suggest_damping 0.5");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\n% M_ii = [0.8] ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\ngains_p = [12.8]\ngains_i = [0]\ngains_d = [320]\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\nlower_gains_p = [3.2]\nlower_gains_i = [0]\nlower_gains_d = [160]\n"))
      << r.out;
  // every line is a comment or a setting the program reads
  RunResult check = runProgram(dir.path(), "--suggest-gains -cfg QV.cfg -dcgF p.urdf -suggest_bandwidht 4");
  EXPECT_EQ(2, check.status);
  EXPECT_NE(std::string::npos, check.err.find("suggest_bandwidth")) << check.err;
}
