// The learner interface: the setting picks the model, and each adapter gives
// what its model gives when called directly.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../std/test_support.h"
#include "app/learner_reader.h"
#include "src/learner/learner.h"

using QV::arr;

namespace {

// Rows of y_o = sin(x_0 + o) + 0.1 x_1 x_2 with inputs uniform in [-1, 1]^3.
void samples(arr& x, arr& y, uint32_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  x.resize(count, 3);
  y.resize(count, 2);
  for (uint32_t k = 0; k < count; k++) {
    for (uint32_t j = 0; j < 3; j++) x(k, j) = u(rng);
    for (uint32_t o = 0; o < 2; o++) y(k, o) = std::sin(x(k, 0) + o) + 0.1 * x(k, 1) * x(k, 2);
  }
}

// The divisors (2, 10, 10) the driver sets.
arr divisors() {
  arr d(3);
  d(0) = 2;
  d(1) = 10;
  d(2) = 10;
  return d;
}

// Both learn the same 300 samples; their predictions of 20 others must be equal to the bit.
// Returns the first of the others.
template <class Model>
arr learnAndCompare(QV::Learner& adapter, Model& direct) {
  arr x, y, q, yq, a, b;
  samples(x, y, 300, 2);
  samples(q, yq, 20, 3);
  adapter.learn(x, y);
  direct.learn(x, y);
  adapter.predict(q, a);
  direct.predict(q, b);
  EXPECT_EQ(a.N(), b.N());
  for (uint32_t i = 0; i < a.N() && i < b.N(); i++) EXPECT_EQ(a.elements[i], b.elements[i]);
  arr row(3);
  for (uint32_t j = 0; j < 3; j++) row(j) = q(0, j);
  return row;
}

// The learner of each setting, its unit name and its unit count after learning.
TEST(Learner, SettingPicksTheModel) {
  struct Case {
    std::vector<std::string> args;
    const char* unitName;
    uint32_t units;  // 0: more than none
  } cases[] = {
      {{"-verbosity", "0"}, "receptive fields", 0},
      {{"-learner", "lwpr", "-verbosity", "0"}, "receptive fields", 0},
      {{"-learner", "ssgp", "-ssgp_features", "40"}, "features", 40},
  };
  for (const Case& c : cases) {
    QVTest::useCommandLine(c.args);
    std::unique_ptr<QV::Learner> learner = QV::makeLearner(3, 2, QV::readLearnerSettings(3));
    arr x, y;
    samples(x, y, 200, 1);
    learner->setNormalization(divisors());
    learner->learn(x, y);
    EXPECT_STREQ(learner->unitName(), c.unitName);
    EXPECT_EQ(learner->inputCount(), 3u);
    EXPECT_EQ(learner->outputCount(), 2u);
    for (uint32_t o = 0; o < 2; o++) {
      if (c.units)
        EXPECT_EQ(learner->unitCount(o), c.units);
      else
        EXPECT_GT(learner->unitCount(o), 0u);
    }
  }
}

// Through the adapter, LWPR learns and predicts exactly as the model called directly; its
// variance at a row is that of a model without divisors that learned the divided rows.
TEST(Learner, LwprAdapterIsTheModel) {
  QVTest::useCommandLine({"-verbosity", "0"});
  QV::LwprLearner adapter(QV::readLwprSettings());
  LwprModel direct(QV::readLwprSettings());
  adapter.setNormalization(divisors());
  direct.normalization = divisors();
  arr row = learnAndCompare(adapter, direct);

  // the same samples divided here, column by column
  arr x, y, divided(3);
  samples(x, y, 300, 2);
  for (uint32_t k = 0; k < x.d0(); k++)
    for (uint32_t j = 0; j < 3; j++) x(k, j) /= divisors()(j);
  LwprModel plain(QV::readLwprSettings());
  plain.learn(x, y);
  for (uint32_t j = 0; j < 3; j++) divided(j) = row(j) / divisors()(j);
  double largest = 0;
  for (uint32_t o = 0; o < 2; o++) {
    double v = adapter.predictionVariance(row, o);
    EXPECT_EQ(v, plain.predictionVariance(divided, o));
    EXPECT_TRUE(std::isfinite(v)) << v;  // a field answers at the row
    largest = std::max(largest, v);
  }
  EXPECT_GT(largest, 0);
}

// The sparse-spectrum adapter reads its settings and gives the model's predictions and variance.
TEST(Learner, SsgpAdapterIsTheModel) {
  QVTest::useCommandLine({"-ssgp_features", "30", "-ssgp_length_scales", "[0.5 0.1 0.1]",
                          "-ssgp_noise", "1e-3", "-ssgp_seed", "5", "-ssgp_forgetting", "0.999"});
  QV::SsgpLearner adapter(3, 2, QV::readSsgpSettings(3));
  EXPECT_EQ(adapter.model.featureCount, 30u);
  EXPECT_EQ(adapter.model.lengthScales(1), 0.1);
  EXPECT_EQ(adapter.model.noise, 1e-3);
  EXPECT_EQ(adapter.model.seed, 5u);
  EXPECT_EQ(adapter.model.forgetting, 0.999);
  SparseSpectrumGp direct;
  direct.normalization = divisors();
  arr scales(3);
  scales(0) = 0.5;
  scales(1) = scales(2) = 0.1;
  direct.init(3, 2, 30, scales, 1e-3, 5, 0.999);
  adapter.setNormalization(divisors());
  arr row = learnAndCompare(adapter, direct);
  EXPECT_EQ(adapter.predictionVariance(row, 1), direct.predictionVariance(row, 1));
}

// A model loaded to learn on takes the current forgetting, one loaded to read keeps its own;
// either takes the file's dimensions.
TEST(Learner, LoadedSparseSpectrumModel) {
  QVTest::TempDir dir;
  std::string file = dir.file("model");
  QVTest::useCommandLine({"-ssgp_features", "10", "-ssgp_forgetting", "0.99"});
  {
    SparseSpectrumGp saved;
    arr scales(1);
    scales(0) = 1;
    saved.init(3, 2, 10, scales, 1e-2, 1, 1);
    saved.save(file.c_str());
  }
  QV::SsgpLearner learning(3, 2, QV::readSsgpSettings(3)), reading(0, 0, QV::readSsgpSettings(0)),
      other(4, 2, QV::readSsgpSettings(4));
  learning.load(file.c_str(), false);
  EXPECT_EQ(learning.model.forgetting, 0.99);
  reading.load(file.c_str(), true);
  EXPECT_EQ(reading.model.forgetting, 1);
  EXPECT_EQ(reading.inputCount(), 3u);
  other.load(file.c_str(), false);
  EXPECT_EQ(other.inputCount(), 3u);
  EXPECT_EQ(other.outputCount(), 2u);
}

}  // namespace

// A run sets its divisors (2, 10, 10) and then loads its model: the loaded model predicts with
// the file's divisors, also when the file has none (a model of the lwpr tool), so it predicts
// in the run as where it was made.
TEST(Learner, LoadedLwprModelKeepsTheFilesDivisors) {
  QVTest::TempDir dir;
  std::string file = dir.file("model");
  QVTest::useCommandLine({"-verbosity", "0"});
  for (bool divided : {false, true}) {
    LwprModel made(QV::readLwprSettings());
    made.initD = 25;
    if (divided) made.normalization = divisors();
    arr x, y, q, yq, expected, got;
    samples(x, y, 300, 2);
    samples(q, yq, 20, 3);
    made.learn(x, y);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(made.save(file.c_str()));
    testing::internal::GetCapturedStdout();
    made.predict(q, expected);

    std::unique_ptr<QV::Learner> run = QV::makeLearner(3, 2, QV::readLearnerSettings(3));
    run->setNormalization(divisors());
    run->load(file.c_str(), false);
    run->predict(q, got);
    ASSERT_EQ(got.N(), expected.N());
    double largest = 0;
    for (uint32_t i = 0; i < got.N(); i++) {
      EXPECT_EQ(got.elements[i], expected.elements[i]) << (divided ? "divided" : "undivided");
      largest = std::max(largest, std::fabs(expected.elements[i]));
    }
    EXPECT_GT(largest, 0.1);  // the model answers
  }
}
