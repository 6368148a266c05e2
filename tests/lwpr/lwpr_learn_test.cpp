// Training: creation, the update rule's thresholds, pruning, batches,
// projections and learning the cross function.
#include <cmath>
#include <fstream>
#include <sstream>

#include "lwpr_fixture.h"

using namespace LwprTest;
using QV::arr;

// A metric d whose activation exp(-0.5 d) is the closest to 0.001 on the given side
// (no double gives 0.001 itself).
static double metricNextToOnePerMille(bool above) {
  double d = -2 * std::log(0.001);
  while ((std::exp(-0.5 * d) > 0.001) != above) d = std::nextafter(d, above ? 0 : 1e9);
  while ((std::exp(-0.5 * std::nextafter(d, above ? 1e9 : 0)) > 0.001) == above)
    d = std::nextafter(d, above ? 1e9 : 0);
  return d;
}

TEST(LwprLearn, FirstSampleCreatesAFieldPerOutput) {
  configure({}, false);
  LwprModel m(configured());
  testing::internal::CaptureStdout();
  m.learn(vec({0.5, -1}), vec({1, 2}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Lwpr: adding local model, #=1\nLwpr: adding local model, #=2\n");
  EXPECT_TRUE(m.dimensionsSet);
  EXPECT_EQ(m.inDim, 2u);
  EXPECT_EQ(m.outDim, 2u);
  for (uint32_t o = 0; o < 2; o++) {
    ASSERT_EQ(m.rfCount(o), 1u);
    const Lmodel& rf = m.rfs(o)(0);
    EXPECT_EQ(relativeDifference(rf.center, vec({0.5, -1})), 0);
    EXPECT_EQ(rf.meanOutput, 0);  // nothing updated
    EXPECT_EQ(rf.dataCount(0), 1e-10);
  }
  EXPECT_EQ(m.averageProjections(0), 2);
}

TEST(LwprLearnDeath, MismatchedSamples) {
  configure({});
  LwprModel m(configured());
  EXPECT_DEATH(m.learn(mat(1, 2, {1, 2}), vec({1})),
               "CHECK failed: LWPR can learn batch or single datum");
  EXPECT_DEATH(m.learn(mat(2, 2, {1, 2, 3, 4}), mat(1, 1, {1})),
               "CHECK failed: need same number of inputs and outpus in batch");
}

// A batch is the same as its rows learned one by one: same messages, same model.
TEST(LwprLearn, BatchRowsInOrder) {
  configure({}, false);
  arr X = mat(5, 2, {0, 0, 3, 3, 0.1, 0, -3, 2, 0.05, 0.1});
  arr Y = mat(5, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  LwprModel batch(configured()), single(configured());
  QVTest::TempDir dir;
  testing::internal::CaptureStdout();
  batch.learn(X, Y);
  std::string batchText = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  for (uint32_t i = 0; i < 5; i++) single.learn(X.subarray(i), Y.subarray(i));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), batchText);
  testing::internal::CaptureStdout();
  batch.save(dir.file("batch").c_str());
  single.save(dir.file("single").c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(QVTest::readFile(dir.file("batch")), QVTest::readFile(dir.file("single")));
}

// Two equal fields activated just below 0.001 are not updated but rank (one is
// pruned); just above 0.001 both are updated.
TEST(LwprLearn, UpdateThresholdOnePerMille) {
  configure({"-w_gen", "0.0001", "-w_prune", "0.0005"});
  for (bool above : {false, true}) {
    LwprModel m(configured());
    dimension(m, 1, 1);
    arr D = mat(1, 1, {metricNextToOnePerMille(above)});
    m.rfs(0).append(field(m, vec({0}), D));
    m.rfs(0).append(field(m, vec({0}), D));
    m.learn(vec({1}), vec({5}));
    ASSERT_EQ(m.rfCount(0), 1u);  // the second most active (the later one) is pruned
    EXPECT_EQ(m.rfs(0)(0).dataCount(0) > 0.5, above);
    EXPECT_NEAR(m.rfs(0)(0).meanOutput, above ? 5 : 0, 1e-6);
  }
}

// Pruning of the two most active fields: which one goes, and who takes its place.
struct PruneCase {
  double D0, D1;                // metrics of the second most active and the most active
  bool third;                   // a third, inactive field at the end of the list
  std::string message;          // the progress message
  std::vector<double> centers;  // centres of the list afterwards
};

// Names the case in test listings.
static void PrintTo(const PruneCase& c, std::ostream* os) {
  *os << "D " << c.D0 << " and " << c.D1 << (c.third ? " with a third" : "");
}

class LwprPruning : public testing::TestWithParam<PruneCase> {};

TEST_P(LwprPruning, RemovesByLast) {
  const PruneCase& c = GetParam();
  configure({}, false);
  LwprModel m(configured());
  m.updateD = false;
  dimension(m, 1, 1);
  m.rfs(0).append(field(m, vec({0}), mat(1, 1, {c.D0})));
  m.rfs(0).append(field(m, vec({0.04}), mat(1, 1, {c.D1})));
  if (c.third) m.rfs(0).append(field(m, vec({5}), mat(1, 1, {1})));
  m.modelsAdded = 3;
  testing::internal::CaptureStdout();
  m.learn(vec({0.05}), vec({1}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
  ASSERT_EQ(m.rfCount(0), c.centers.size());
  for (uint32_t k = 0; k < c.centers.size(); k++) EXPECT_EQ(m.rfs(0)(k).center(0), c.centers[k]);
  EXPECT_EQ(m.modelsAdded, 3);  // pruning does not count down
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LwprPruning,
    testing::Values(PruneCase{1, 2, true, "Lwpr: Pruned 1\n", {0, 5}},     // larger D: most active
                    PruneCase{2, 1, true, "Lwpr: Pruned 0\n", {5, 0.04}},  // larger D: second
                    PruneCase{1, 1, true, "Lwpr: Pruned 0\n", {5, 0.04}},  // equal: second
                    PruneCase{1, 2, false, "Lwpr: Pruned 1\n", {0}}));     // the last one goes

// A trustworthy field activated between 0.1 w_gen and w_gen passes on its metric.
TEST(LwprLearn, CreationFromTheNearest) {
  configure({});
  for (double w : {0.1, 0.01}) {
    LwprModel m(configured());
    dimension(m, 1, 1);
    Lmodel rf = field(m, vec({0}), mat(1, 1, {3}));
    rf.learningRates = 0.7;
    rf.meanOutput = 2;
    rf.dataCount = 10.0;  // stays trustworthy through its update
    rf.trustworthy = true;
    m.rfs(0).append(rf);
    m.learn(vec({std::sqrt(-2 * std::log(w) / 3)}), vec({4}));
    ASSERT_EQ(m.rfCount(0), 2u);
    const Lmodel &nearest = m.rfs(0)(0), &created = m.rfs(0)(1);
    if (w > 0.02) {
      EXPECT_EQ(created.D(0, 0), 3);
      EXPECT_EQ(created.learningRates(0, 0), 0.7);
      EXPECT_EQ(created.meanOutput, nearest.meanOutput);  // as updated by this sample
      EXPECT_GT(nearest.meanOutput, 2);
    } else {
      EXPECT_EQ(created.D(0, 0), 0.1);  // from initD
      EXPECT_EQ(created.learningRates(0, 0), 0.01);
      EXPECT_EQ(created.meanOutput, 0);
    }
  }
}

TEST(LwprLearn, TrustworthyAtTheTwentiethUpdate) {
  configure({});
  LwprModel m(configured());
  arr x(9), y(1);
  for (uint32_t i = 0; i < 9; i++) x(i) = 0.1 * i;
  y(0) = 1;
  m.learn(x, y);  // creates
  for (int update = 1; update <= 20; update++) {
    m.learn(x, y);
    EXPECT_EQ(m.rfs(0)(0).trustworthy, update == 20) << "update " << update;
  }
  EXPECT_EQ(m.rfCount(0), 1u);
}

// A linear map of three inputs of very different spreads: partial least squares
// needs a projection per input.
static LwprModel& trainLinear(LwprModel& m, int samples) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> uniform(-1, 1);
  arr x(3), y(1);
  for (int k = 0; k < samples; k++) {
    x(0) = uniform(rng);
    x(1) = 0.1 * uniform(rng);
    x(2) = 0.01 * uniform(rng);
    y(0) = x(0) + 10 * x(1) + 50 * x(2);
    m.learn(x, y);
  }
  return m;
}

TEST(LwprLearn, ProjectionsAreAddedUnlessSwitchedOff) {
  configure({}, false);
  LwprModel m(configured());
  testing::internal::CaptureStdout();
  trainLinear(m, 6000);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Lwpr: Adding a projection\n"), std::string::npos);
  EXPECT_GT(m.averageProjections(0), 2);
  for (uint32_t k = 0; k < m.rfCount(0); k++) EXPECT_LE(m.rfs(0)(k).R, 3);

  configure({"-add_proj", "0"});
  LwprModel fixed(configured());
  trainLinear(fixed, 6000);
  EXPECT_EQ(fixed.averageProjections(0), 2);
}

TEST(LwprLearn, MetricMovesOnlyWithUpdateD) {
  for (bool updateD : {true, false}) {
    configure({"-updateD", updateD ? "1" : "0"});
    LwprModel m(configured());
    trainLinear(m, 3000);
    double moved = 0;
    for (uint32_t k = 0; k < m.rfCount(0); k++) {
      arr D(3, 3);
      D = 0.0;
      for (uint32_t i = 0; i < 3; i++) D(i, i) = 0.1;
      moved = std::max(moved, relativeDifference(m.rfs(0)(k).D, D));
    }
    if (updateD)
      EXPECT_GT(moved, 1e-6);
    else
      EXPECT_EQ(moved, 0);
  }
}

// The cross function, 500 noisy points presented 20 times (initD 25 I).
TEST(LwprLearn, CrossFunction) {
  configure({});
  LwprModel m(configured());
  LwprCross::setInitialMetric(m, 25);
  LwprCross::train(m, 500, 20, 1);
  double defaults = LwprCross::gridNmse(m);
  EXPECT_LT(defaults, 0.2);
  EXPECT_GT(m.rfCount(0), 10u);

  // with larger learning rates the metric adapts and the error falls further
  configure({"-alpha", "250"});
  LwprModel adaptive(configured());
  LwprCross::setInitialMetric(adaptive, 25);
  LwprCross::train(adaptive, 500, 20, 1);
  EXPECT_LT(LwprCross::gridNmse(adaptive), 0.1);
  EXPECT_LT(LwprCross::gridNmse(adaptive), defaults);
}
