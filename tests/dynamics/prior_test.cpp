// The rigid-body prior: inertial parameters changed as a rough CAD model's would be
// (against the closed form of a double pendulum with those parameters), the reproducible
// draw of relative errors, and the prior wrapped around a learner.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "new_counter.h"
#include "robot_fixture.h"
#include "double_pendulum.h"
#include "src/dynamics/exact_model.h"
#include "src/learner/prior_learner.h"
#include "test_support.h"

namespace {

using QVTest::built;
using QVTest::doublePendulum;
using QVTest::g;
using QVTest::pi;
using QVTest::Pendulum;

const std::vector<std::vector<double>> states = {
    {0.3, -0.7, 1.2, 0.4, -2.0, 3.0}, {2.5, 1.1, -0.9, 2.2, 0.5, -1.5}, {-1.0, 3.0, 0, 0, 1, 0}};

// An array of the given values.
QV::Array<double> values(std::vector<double> v) {
  QV::Array<double> a((uint32_t)v.size());
  for (uint32_t i = 0; i < a.N(); i++) a(i) = v[i];
  return a;
}

}  // namespace

// Every kind of change gives the closed form of the pendulum with the changed parameters.
TEST(InertialChange, GivesTheClosedFormOfTheChangedPendulum) {
  std::istringstream is(doublePendulum);
  QVTest::Robot robot(is);
  ASSERT_EQ(QV::linkCount(robot.graph), 2u);
  struct Case {
    const char* what;
    std::vector<double> scale, shift;
    std::vector<double> errors;  // 2 x 10, or none
    Pendulum expected;
  };
  Pendulum b = built();
  // relative errors: bob1's mass +10 %, bob2's centre of mass up by 20 % of its 0.4 below the
  // joint, bob2's Ixx -30 %
  std::vector<double> errors(20, 0);
  errors[0] = 0.1;
  errors[10 + 3] = 0.2;
  errors[10 + 4] = -0.3;
  const std::vector<Case> cases = {
      {"every link 1.2 times heavier", {1.2, 1.2}, {0, 0}, {}, {1.2 * b.m1, 1.2 * b.m2, 1.2 * b.I1, 1.2 * b.I2, b.l1, b.c1, b.c2}},
      {"the second link half as heavy", {1, 0.5}, {0, 0}, {}, {b.m1, 0.5 * b.m2, b.I1, 0.5 * b.I2, b.l1, b.c1, b.c2}},
      {"the second centre of mass 0.1 up its z axis", {1, 1}, {0, 0.1}, {}, {b.m1, b.m2, b.I1, b.I2, b.l1, b.c1, 0.3}},
      {"the first centre of mass 0.05 down", {1, 1}, {-0.05, 0}, {}, {b.m1, b.m2, b.I1, b.I2, b.l1, 0.55, b.c2}},
      {"relative errors", {1, 1}, {0, 0}, errors, {1.1 * b.m1, b.m2, b.I1, 0.7 * b.I2, b.l1, b.c1, 0.32}},
  };
  for (const Case& c : cases) {
    QV::InertialChange change;
    change.massScale = values(c.scale);
    change.comShift = values(c.shift);
    if (!c.errors.empty()) {
      change.relativeError.resize(2, 10);
      for (uint32_t i = 0; i < 20; i++) change.relativeError.elements[i] = c.errors[i];
    }
    QV::ExactModel prior(robot.graph, robot.world.world, &change);
    for (const std::vector<double>& s : states) {
      double q[2] = {s[0], s[1]}, qd[2] = {s[2], s[3]}, qdd[2] = {s[4], s[5]}, expected[2], tau[2];
      closedForm(c.expected, q, qd, qdd, expected);
      prior.inverseDynamics(q, qd, qdd, tau);
      for (int i = 0; i < 2; i++)
        EXPECT_NEAR(tau[i], expected[i], 1e-9 * (1 + std::fabs(expected[i]))) << c.what << ", joint " << i;
    }
  }
  // and the model built without a change is the pendulum as built
  QV::ExactModel exact(robot.graph, robot.world.world);
  double q[2] = {0.4, -0.2}, qd[2] = {1, 2}, qdd[2] = {-1, 0.5}, expected[2], tau[2];
  closedForm(b, q, qd, qdd, expected);
  exact.inverseDynamics(q, qd, qdd, tau);
  for (int i = 0; i < 2; i++) EXPECT_NEAR(tau[i], expected[i], 1e-9 * (1 + std::fabs(expected[i])));
}

// The draw is the same for the same seed, another for another seed, and spans [-size, size].
TEST(InertialChange, RelativeErrorsAreReproducibleAndSpanTheirRange) {
  QV::Array<double> a, b, c;
  QV::drawRelativeErrors(7, 0.2, 5, a);
  QV::drawRelativeErrors(7, 0.2, 5, b);
  QV::drawRelativeErrors(7, 0.2, 6, c);
  ASSERT_EQ(a.d0(), 7u);
  ASSERT_EQ(a.d1(), 10u);
  double largest = 0, smallest = 0, differ = 0;
  for (uint32_t i = 0; i < a.N(); i++) {
    EXPECT_EQ(a.elements[i], b.elements[i]);
    differ += a.elements[i] != c.elements[i];
    EXPECT_LE(std::fabs(a.elements[i]), 0.2);
    largest = std::max(largest, a.elements[i]);
    smallest = std::min(smallest, a.elements[i]);
  }
  EXPECT_EQ(differ, a.N());
  EXPECT_GT(largest, 0.15);
  EXPECT_LT(smallest, -0.15);
}

namespace {

// A learner that keeps the last targets it was given and predicts fixed values per output.
struct RecordingLearner : QV::Learner {
  QV::arr targets, answer;
  void setNormalization(const QV::arr&) override {}
  void learn(const QV::arr&, const QV::arr& y) override { targets = y; }
  void predict(const QV::arr& x, QV::arr& y) override {
    uint32_t rows = x.nd() == 1 ? 1 : x.d0();
    if (answer.N() == 0) {  // no sample yet: no values
      y.resize(0);
      return;
    }
    y.resize(rows, answer.N());
    for (uint32_t r = 0; r < rows; r++)
      for (uint32_t i = 0; i < answer.N(); i++) y(r, i) = answer(i);
  }
  double predictionVariance(const QV::arr&, uint32_t) override { return 0; }
  bool save(const char*) override { return true; }
  void load(const char*, bool) override {}
  uint32_t unitCount(uint32_t) override { return 0; }
  const char* unitName() override { return "none"; }
  uint32_t inputCount() override { return 6; }
  uint32_t outputCount() override { return 2; }
  void report(std::ostream&) override {}
};

// Rows of pendulum samples (q1 qd1 qdd1 q2 qd2 qdd2) from the states.
QV::arr sampleRows() {
  QV::arr x((uint32_t)states.size(), 6);
  for (uint32_t r = 0; r < states.size(); r++) {
    const std::vector<double>& s = states[r];
    double row[6] = {s[0], s[2], s[4], s[1], s[3], s[5]};
    for (uint32_t k = 0; k < 6; k++) x(r, k) = row[k];
  }
  return x;
}

}  // namespace

// The learner learns y - tau_prior(x); the prediction is tau_prior(x) + the learner's; one row
// or a batch.
TEST(PriorLearner, LearnsTheResidualAndAddsThePrior) {
  std::istringstream is(doublePendulum);
  QVTest::Robot robot(is);
  QV::InertialChange change;
  change.massScale = values({1.2, 0.8});
  change.comShift = values({0, 0.05});
  QV::ExactModel prior(robot.graph, robot.world.world, &change);
  auto owned = std::make_unique<RecordingLearner>();
  RecordingLearner& inner = *owned;
  inner.answer = values({0.25, -0.5});
  QV::PriorLearner model(prior, std::move(owned));

  QV::arr x = sampleRows(), y(x.d0(), 2), p;
  for (uint32_t i = 0; i < y.N(); i++) y.elements[i] = 0.1 * i - 1;
  for (uint32_t rows : {1u, 3u}) {
    QV::arr xs = x, ys = y;
    xs.resize(rows, 6);
    ys.resize(rows, 2);
    for (uint32_t k = 0; k < rows * 6; k++) xs.elements[k] = x.elements[k];
    for (uint32_t k = 0; k < rows * 2; k++) ys.elements[k] = y.elements[k];
    model.learn(xs, ys);
    model.predict(xs, p);
    ASSERT_EQ(inner.targets.N(), rows * 2);
    ASSERT_EQ(p.N(), rows * 2);
    for (uint32_t r = 0; r < rows; r++) {
      const std::vector<double>& s = states[r];
      double q[2] = {s[0], s[1]}, qd[2] = {s[2], s[3]}, qdd[2] = {s[4], s[5]}, tau[2];
      prior.inverseDynamics(q, qd, qdd, tau);
      for (uint32_t i = 0; i < 2; i++) {
        EXPECT_NEAR(inner.targets(r, i), ys(r, i) - tau[i], 1e-12) << rows << " rows, row " << r;
        EXPECT_NEAR(p(r, i), tau[i] + inner.answer(i), 1e-12) << rows << " rows, row " << r;
      }
    }
  }
}

// Before the learner has a sample (its prediction has no values) the model is the prior alone.
TEST(PriorLearner, PredictsThePriorBeforeTheFirstSample) {
  std::istringstream is(doublePendulum);
  QVTest::Robot robot(is);
  QV::ExactModel prior(robot.graph, robot.world.world);
  auto owned = std::make_unique<RecordingLearner>();  // no answer: predictions of no values
  QV::PriorLearner model(prior, std::move(owned));
  QV::arr x = sampleRows(), p, tau;
  model.predict(x, p);
  prior.inverseDynamicsOfSamples(x, tau);
  ASSERT_EQ(p.d0(), tau.d0());
  ASSERT_EQ(p.d1(), tau.d1());
  for (uint32_t k = 0; k < p.N(); k++) EXPECT_EQ(p.elements[k], tau.elements[k]);
}

// After the first call, learning and predicting one sample allocate nothing.
TEST(PriorLearner, OneSampleAllocatesNothing) {
  std::istringstream is(doublePendulum);
  QVTest::Robot robot(is);
  QV::InertialChange change;
  change.massScale = values({1.2, 1.2});
  QV::ExactModel prior(robot.graph, robot.world.world, &change);
  auto owned = std::make_unique<RecordingLearner>();
  owned->answer = values({0, 0});
  owned->targets.resize(1, 2);
  QV::PriorLearner model(prior, std::move(owned));
  QV::arr x(1, 6), y(1, 2), p;
  x.fill(0.3);
  y.fill(1);
  model.learn(x, y);
  model.predict(x, p);
  long before = QVTest::newCalls;
  for (int k = 0; k < 10; k++) {
    x(0, 0) = 0.1 * k;
    model.learn(x, y);
    model.predict(x, p);
  }
  EXPECT_EQ(QVTest::newCalls - before, 0);
}

// The rigid-body model alone predicts its torques and has no model file.
TEST(RigidBodyLearner, PredictsTheModelAndHasNoFile) {
  std::istringstream is(doublePendulum);
  QVTest::Robot robot(is);
  QV::ExactModel exact(robot.graph, robot.world.world);
  QV::RigidBodyLearner model(exact);
  QV::arr x = sampleRows(), p, tau;
  model.learn(x, x);  // learns nothing
  model.predict(x, p);
  exact.inverseDynamicsOfSamples(x, tau);
  ASSERT_EQ(p.N(), tau.N());
  for (uint32_t k = 0; k < p.N(); k++) EXPECT_EQ(p.elements[k], tau.elements[k]);
  EXPECT_DEATH(model.save("inverse_model"),
               QVTest::literal("a rigid-body model has no model file to write to `inverse_model'"));
  EXPECT_DEATH(model.load("inverse_model", false),
               QVTest::literal("a rigid-body model has no model file to read from `inverse_model'"));
}
