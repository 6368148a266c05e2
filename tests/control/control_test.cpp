// Trajectory generator and controller: the waves, the PD law, annealing and
// the computed-torque law, with settings given on the command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/learner_reader.h"
#include "app/run_settings.h"
#include "app/settings_reader.h"
#include "control/low_pass_filter.h"
#include "control/controller.h"
#include "control/trajectory.h"
#include "src/learner/learner.h"
#include "src/lwpr/lwpr.h"
#include "std/log.h"
#include "test_support.h"

namespace {

using QVTest::useCommandLine;

// The trajectory settings for one joint with the given waves.
std::vector<std::string> trajectorySettings(const char* amplitude, const char* phase,
                                            const char* shiftAmplitude) {
  return {"-freq_center", "[0]",     "-joint_limits",    "[0]",          "-strict_joint_limits",
          "[0]",          "-gap_center_shifts", "[0]",  "-iteration_length", "40",
          "-no_of_cycles", "[1]",    "-shift_amplitude", shiftAmplitude, "-shift_cycles",
          "[3]",          "-center_steps", "[0]",       "-amplitude",     amplitude,
          "-freq_amplitude", "[0]",  "-shift_direction", "[-7]",         "-phase_direction",
          phase};
}

// The generator's and the controller's settings for n joints from the command line, as the
// program reads them.
QV::TrajectorySettings trajectoryOf(unsigned n) {
  QV::TrajectorySettings s{};
  QV::readSettings(s, QV::trajectorySettingsTable(), n);
  return s;
}
QV::ControllerSettings controllerOf(unsigned n) {
  QV::ControllerSettings s{};
  QV::readSettings(s, QV::controllerSettingsTable(), n);
  return s;
}

// The time constant of the samples' filter from the command line, as the program reads it.
double accelerationFilterOf() {
  QV::SampleSettings s{};
  QV::readSettings(s, QV::sampleSettingsTable());
  return s.acceleration_filter;
}

// Runs in a fresh temporary folder so that the controller's files land there; the folder is
// removed after the test.
class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(home, sizeof home), nullptr);
    ASSERT_EQ(0, chdir(folder.path().c_str()));
    dir = folder.path();
  }
  void TearDown() override { ASSERT_EQ(0, chdir(home)); }
  QVTest::TempDir folder;
  char home[4096];
  std::string dir;
};

TEST_F(ControlTest, TrajectoryStartsAtZeroAndFollowsTheMainWave) {
  struct Case {
    const char* phase;
    double expected;  // value of advance number 1002 (t = 10 s)
  } cases[] = {{"[1]", 0.5}, {"[-1]", -0.5}, {"[0]", 0.0}};
  for (const Case& c : cases) {
    useCommandLine(trajectorySettings("[0.5]", c.phase, "[0]"));
    QV::TrajectoryGenerator g(1, trajectoryOf(1));
    QV::Array<double> out;
    g.currentOutput(out);
    EXPECT_EQ(0.0, out(0));
    g.advance();
    g.advance();
    g.currentOutput(out);
    EXPECT_EQ(0.0, out(0));
    for (int k = 3; k <= 1002; k++) g.advance();
    g.currentOutput(out);
    EXPECT_NEAR(c.expected, out(0), 1e-12) << c.phase;
  }
}

TEST_F(ControlTest, SecondWaveEntersWithFactorOneWhateverShiftDirection) {
  useCommandLine(trajectorySettings("[0]", "[1]", "[0.2]"));
  QV::TrajectoryGenerator g(1, trajectoryOf(1));
  for (int k = 1; k <= 52; k++) g.advance();  // t = 0.5 s
  QV::Array<double> out;
  g.currentOutput(out);
  EXPECT_NEAR(0.2 * std::sin(3.0 / 40 * 2 * M_PI * 0.5), out(0), 1e-12);
}

// Controller settings for n joints with P gain p and lower P gain lp.
std::vector<std::string> controllerSettings(const char* p, const char* d, const char* lp,
                                            const char* record) {
  return {"-anneal_gain_factor", "0.5", "-gains_p", p,      "-gains_i", "[7]",
          "-gains_d",            d,     "-lower_gains_p", lp, "-lower_gains_i", "[1]",
          "-lower_gains_d",      "[1]", "-record_gain_file", record};
}

TEST_F(ControlTest, AnnealingMovesGainsGeometricallyAndRecordsThem) {
  useCommandLine(controllerSettings("[100]", "[3]", "[20]", "1"));
  {
    QV::Controller c(QV::feedback, 1, 0.01, controllerOf(1));
    ASSERT_TRUE(c.openFiles());
    double expected[] = {60, 40, 30, 25};
    for (double e : expected) {
      c.anneal();
      EXPECT_DOUBLE_EQ(e, c.gainsP(0));
    }
  }
  std::ifstream gains("gains");
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(gains, line)) lines.push_back(line);
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("100 7 3 ", lines[0]);
  EXPECT_EQ("60 4 2 ", lines[1]);
}

TEST_F(ControlTest, GainsFileIsEmptyWithoutRecording) {
  useCommandLine(controllerSettings("[100]", "[3]", "[20]", "0"));
  {
    QV::Controller c(QV::feedback, 1, 0.01, controllerOf(1));
    ASSERT_TRUE(c.openFiles());
    c.anneal();
  }
  std::ifstream gains("gains");
  ASSERT_TRUE(gains.good());
  EXPECT_EQ(std::char_traits<char>::eof(), gains.peek());
}

TEST_F(ControlTest, PdLawUsesTheChangeOfTheErrorSinceTheLastCall) {
  useCommandLine(controllerSettings("[10]", "[2]", "[1]", "0"));
  QV::Controller c(QV::feedback, 1, 0.01, controllerOf(1));
  QV::Array<double> desired(1), measured(1), fb(1), model(1);
  desired(0) = 0.5;
  measured(0) = 0.5;
  c.torque(desired, measured, desired, desired, desired, fb, model);
  EXPECT_EQ(0.0, fb(0));
  EXPECT_EQ(0.0, model(0));
  measured(0) = 0.7;  // error 0.2, previous 0
  c.torque(desired, measured, desired, desired, desired, fb, model);
  EXPECT_NEAR(-10 * 0.2 - 2 * 0.2, fb(0), 1e-12);
  measured(0) = 0.6;  // error 0.1, previous 0.2
  c.torque(desired, measured, desired, desired, desired, fb, model);
  EXPECT_NEAR(-10 * 0.1 - 2 * (0.1 - 0.2), fb(0), 1e-12);
}

TEST_F(ControlTest, ComputedTorqueOutsideItsModeOnlyWarns) {
  useCommandLine(controllerSettings("[10]", "[2]", "[1]", "0"));
  QV::Controller c(QV::feedback, 1, 0.01, controllerOf(1));
  QV::Array<double> a(1), fb(1), model(1);
  a(0) = 1;
  fb(0) = 3;
  model(0) = 5;
  testing::internal::CaptureStdout();
  c.computedTorqueLaw(a, a, a, a, model, fb);
  EXPECT_EQ("CAUTION: Attempting to use non existent computed torque controller\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(0.0, model(0));
  EXPECT_EQ(3.0, fb(0));
}

TEST_F(ControlTest, LowPassFilterFollowsAFirstOrderLag) {
  // a reading of 0, then a held 1: after k more steps y = 1 - exp(-k step / tau)
  struct Case {
    const char* tau;
    double step;
    int k;
  } cases[] = {{"0.05", 0.01, 1}, {"0.05", 0.01, 5}, {"0.05", 0.01, 20}, {"0.1", 0.01, 10},
               {"0.02", 0.005, 4}};
  for (const Case& c : cases) {
    useCommandLine({"-acceleration_filter", c.tau});
    QV::LowPassFilter f(accelerationFilterOf(), 2, c.step);
    QV::Array<double> in(2), out(2);
    in.fill(0);
    f.filter(in, out);
    in(0) = 1;
    in(1) = -3;
    for (int j = 0; j < c.k; j++) f.filter(in, out);
    double share = 1 - std::exp(-c.k * c.step / std::atof(c.tau));
    EXPECT_NEAR(share, out(0), 1e-12) << c.tau << " after " << c.k;
    EXPECT_NEAR(-3 * share, out(1), 1e-12) << c.tau << " after " << c.k;
  }
}

TEST_F(ControlTest, LowPassFilterWithoutTimeConstantPassesReadingsUnchanged) {
  // unset or 0: every reading comes out as it went in; with a time constant only the first does
  struct Case {
    std::vector<std::string> args;
    bool passes;
  } cases[] = {{{}, true}, {{"-acceleration_filter", "0"}, true},
               {{"-acceleration_filter", "0.03"}, false}};
  double readings[] = {0.1 + 0.2, -7.25e3, 1e-300, 4.0 / 3.0};
  for (const Case& c : cases) {
    useCommandLine(c.args);
    QV::LowPassFilter f(accelerationFilterOf(), 1, 0.01);
    QV::Array<double> in(1), out(1);
    for (int j = 0; j < 4; j++) {
      in(0) = readings[j];
      f.filter(in, out);
      if (c.passes || j == 0)
        EXPECT_EQ(readings[j], out(0)) << j;
      else
        EXPECT_NE(readings[j], out(0)) << j;
    }
  }
}

TEST_F(ControlTest, NegativeFilterTimeConstantStops) {
  useCommandLine({"-model_torque_filter", "-0.1"});
  EXPECT_EXIT(controllerOf(1), testing::ExitedWithCode(2),
              "HALT:.*:[0-9]+:\n --- setting `model_torque_filter' must not be negative, not -0.1");
}

// The command line of a one-joint composite controller with P 10, D 1 and the extra settings.
void useCompositeSettings(const std::vector<std::string>& extra) {
  std::vector<std::string> settings = controllerSettings("[10]", "[2]", "[1]", "0");
  settings.insert(settings.end(), {"-verbosity", "0"});
  settings.insert(settings.end(), extra.begin(), extra.end());
  useCommandLine(settings);
}

// A one-joint model learned from the torque 2.5 + slope q at positions 0, 0.01, .. 0.99 rad
// (velocity 0.02, acceleration 0.03), visited in order until it has had the given samples.
std::unique_ptr<QV::LwprLearner> lineModel(int samples, double slope) {
  useCompositeSettings({});
  auto model = std::make_unique<QV::LwprLearner>(QV::readLwprSettings());
  QV::Array<double> x(1, 3), y(1, 1);
  for (int j = 0; j < samples; j++) {
    x(0, 0) = 0.01 * (j % 100);
    x(0, 1) = 0.02;
    x(0, 2) = 0.03;
    y(0, 0) = 2.5 + slope * x(0, 0);
    model->learn(x, y);
  }
  return model;
}

// A controller with the extra settings, switched to composite control with the model.
std::unique_ptr<QV::Controller> compositeController(QV::Learner* model,
                                                    const std::vector<std::string>& extra) {
  useCompositeSettings(extra);
  auto c = std::make_unique<QV::Controller>(QV::feedback, 1, 0.01, controllerOf(1));
  c->switchToComposite(model);
  return c;
}

// A plain composite controller and one with extra settings on the same model, stepped together
// at the query (q, 0.02, 0.03) with the measured position 0.25.
struct CompositePair {
  std::unique_ptr<QV::Controller> plain, changed;
  QV::Array<double> q{1}, qd{1}, qdd{1}, measured{1};
  QV::Array<double> fbPlain{1}, fbChanged{1}, mPlain{1}, mChanged{1};

  CompositePair(QV::Learner* model, const std::vector<std::string>& extra)
      : plain(compositeController(model, {})), changed(compositeController(model, extra)) {
    qd(0) = 0.02;
    qdd(0) = 0.03;
    measured(0) = 0.25;
  }

  // One step of both controllers at the query position.
  void step(double position) {
    q(0) = position;
    plain->torque(q, measured, q, qd, qdd, fbPlain, mPlain);
    changed->torque(q, measured, q, qd, qdd, fbChanged, mChanged);
  }
};

TEST_F(ControlTest, ModelRampBlendsTheModelTorqueInOverItsSteps) {
  // a model of one joint trained on a constant torque answers the same query every step
  auto model = lineModel(50, 0);
  CompositePair c(model.get(), {"-model_ramp_steps", "4"});
  double shares[] = {0.25, 0.5, 0.75, 1, 1, 1};
  for (double share : shares) {
    c.step(0.2);
    ASSERT_NE(0.0, c.mPlain(0));
    EXPECT_DOUBLE_EQ(share * c.mPlain(0), c.mChanged(0)) << share;
    EXPECT_EQ(c.fbPlain(0), c.fbChanged(0));
  }
}

TEST_F(ControlTest, ModelTorqueFilterLowPassesTheCompositeModelTorque) {
  // the same model queried along a moving state: the filtered controller's model torque follows
  // y_0 = m_0, y_k = y_{k-1} + (1 - exp(-step / tau)) (m_k - y_{k-1}) of the plain one's m_k,
  // and the feedback torque is the same
  auto model = lineModel(200, 3);
  CompositePair c(model.get(), {"-model_torque_filter", "0.05"});
  double g = 1 - std::exp(-0.01 / 0.05), expected = 0, largest = 0;
  for (int k = 0; k < 40; k++) {
    c.step(0.1 + 0.02 * k);
    expected = k == 0 ? c.mPlain(0) : expected + g * (c.mPlain(0) - expected);
    EXPECT_NEAR(expected, c.mChanged(0), 1e-12) << "step " << k;
    EXPECT_EQ(c.fbPlain(0), c.fbChanged(0)) << "step " << k;
    largest = std::max(largest, std::fabs(c.mPlain(0) - c.mChanged(0)));
  }
  EXPECT_GT(largest, 0.05);  // the model torque moved, and the filter lagged it
}

// A query that overflowed (P 1e308 times an error of 10 rad) stops before the model sees it,
// naming the joint and the value; composite control's desired state likewise.
TEST_F(ControlTest, NonFiniteModelQueryStopsBeforeTheModel) {
  auto model = lineModel(50, 0);
  QV::Array<double> desired(1), measured(1), zero(1), infinite(1), fb(1), m(1);
  desired(0) = 10;
  measured(0) = 0;
  zero(0) = 0;
  infinite(0) = INFINITY;
  EXPECT_DEATH(
      {
        useCommandLine(controllerSettings("[1e308]", "[2]", "[1]", "0"));
        QV::Controller c(QV::feedback, 1, 0.01, controllerOf(1));
        c.switchToComputedTorque(model.get());
        c.computedTorqueLaw(zero, desired, zero, measured, m, fb);
      },
      "HALT:.*\n --- the controller's model query is not finite: commanded acceleration of "
      "joint 0 is inf ---");
  EXPECT_DEATH(
      {
        auto c = compositeController(model.get(), {});
        c->torque(desired, measured, desired, infinite, zero, fb, m);
      },
      "HALT:.*\n --- the controller's model query is not finite: velocity of joint 0 is inf ---");
}

}  // namespace
