// Normalisation, activation, blended and winner-take-all prediction, the
// variance estimate and normalisation learned from a batch.
#include <cmath>

#include "lwpr_fixture.h"

using namespace LwprTest;
using QV::arr;

// A model of one input and one output with trustworthy receptive fields at the
// given activations for the input 0 (D = 1) and constant local predictions.
class LwprPrediction : public testing::Test {
 protected:
  void SetUp() override { configure({}); }

  // Adds a receptive field whose activation at 0 is w and whose prediction is y.
  static void add(LwprModel& m, double w, double y, bool trustworthy = true) {
    if (!m.dimensionsSet) dimension(m, 1, 1);
    Lmodel rf = field(m, vec({std::sqrt(-2 * std::log(w))}), mat(1, 1, {1}));
    rf.beta(0) = y;
    rf.trustworthy = trustworthy;
    m.rfs(0).append(rf);
  }

  static double predictAtZero(LwprModel& m) {
    arr y;
    m.predict(vec({0}), y);
    EXPECT_EQ(y.N(), 1u);
    return y(0);
  }
};

TEST_F(LwprPrediction, BlendAndWinnerTakeAll) {
  LwprModel m(configured());
  add(m, 0.25, 4);
  add(m, 0.5, 1);
  EXPECT_NEAR(predictAtZero(m), 2, 1e-14);  // (0.5 * 1 + 0.25 * 4) / 0.75
  m.blend = false;
  EXPECT_EQ(predictAtZero(m), 1);
}

TEST_F(LwprPrediction, EqualActivationsTheEarlierWins) {
  LwprModel m(configured());
  m.blend = false;
  add(m, 0.5, 3);
  add(m, 0.5, 7);
  EXPECT_EQ(predictAtZero(m), 3);
}

TEST_F(LwprPrediction, NothingQualifiesPredictsZero) {
  LwprModel m(configured());
  dimension(m, 1, 1);
  EXPECT_EQ(predictAtZero(m), 0);  // no receptive fields
  add(m, 0.5, 3, false);
  EXPECT_EQ(predictAtZero(m), 0);  // untrustworthy
  add(m, 0.3, 5);
  m.cut_off = 0.4;
  EXPECT_EQ(predictAtZero(m), 0);  // below cut_off
  m.cut_off = 0.3 - 1e-12;
  EXPECT_NEAR(predictAtZero(m), 5, 1e-12);
}

TEST_F(LwprPrediction, ShapesOfTheResult) {
  LwprModel m(configured());
  arr y;
  m.predict(vec({1, 2}), y);
  EXPECT_EQ(y.N(), 0u);  // before the first learn
  dimension(m, 1, 3);
  m.predict(mat(4, 1, {0, 1, 2, 3}), y);
  EXPECT_EQ(y.nd(), 2u);
  EXPECT_EQ(y.d0(), 4u);
  EXPECT_EQ(y.d1(), 3u);
  m.predict(vec({0}), y);
  EXPECT_EQ(y.nd(), 1u);
  EXPECT_EQ(y.N(), 3u);
}

TEST_F(LwprPrediction, ActivationAtTheDistanceLimit) {
  LwprModel m(configured());
  Lmodel rf = field(m, vec({0}), mat(1, 1, {1}));
  EXPECT_EQ(activation(rf, vec({10})), std::exp(-50.0));  // d = 100 exactly
  EXPECT_EQ(activation(rf, vec({10.000001})), 0);
  EXPECT_EQ(activation(rf, vec({0})), 1);
  // the literal form agrees
  Lmodel wide = field(m, vec({0.3, -0.2, 1}), mat(3, 3, {2, 0.5, 0, 0.5, 1, 0.1, 0, 0.1, 3}));
  arr x = vec({0.1, 0.4, 0.7});
  EXPECT_NEAR(LwprLiteral::activation(wide, x), activation(wide, x), 1e-15);
}

TEST_F(LwprPrediction, NotANumberActivationHalts) {
  LwprModel m(configured());
  Lmodel rf = field(m, vec({0}), mat(1, 1, {1}));
  rf.D(0, 0) = NAN;
  LwprField::checkFactor(rf);
  EXPECT_FALSE(rf.factorReproducesD);
  EXPECT_DEATH(activation(rf, vec({1})),
               "HALT:src/lwpr:[0-9]+:\n --- the activation of the receptive field at centre "
               "<1:1 0> is not a number \\(distance nan to the input <1:1 1>\\): its centre or "
               "metric D holds a value that is not finite");
}

// A sample or query that holds a value that is not a finite number stops learn and predict
// before it reaches a receptive field, naming the value, its column and its row.
TEST_F(LwprPrediction, NonFiniteSamplesAndQueriesHalt) {
  struct Case {
    bool learn;
    QV::arr x, y;
    const char* message;
  } cases[] = {
      {true, vec({0.5, NAN}), vec({1}), "LWPR learn: input 1 of row 0 is nan"},
      {true, vec({0.5, 1}), vec({-INFINITY}), "LWPR learn: target 0 of row 0 is -inf"},
      {true, mat(2, 2, {0, 1, 2, 3}), mat(2, 1, {1, NAN}), "LWPR learn: target 0 of row 1 is nan"},
      {true, vec({0.5, 1e308}), vec({1}), "LWPR learn: input 1 of row 0, 1e\\+308, divided by "
                                          "its divisor 0.001 is inf"},
      {false, mat(3, 2, {0, 1, 2, 3, INFINITY, 0}), arr(), "LWPR predict: input 0 of row 2 is inf"},
      {false, vec({NAN, 0}), arr(), "LWPR predict: input 0 of row 0 is nan"},
  };
  for (const Case& c : cases) {
    LwprModel m(configured());
    m.learn(vec({0.5, 1}), vec({1}));
    m.normalization = vec({1, 0.001});
    arr y;
    if (c.learn)
      EXPECT_DEATH(m.learn(c.x, c.y), c.message) << c.message;
    else
      EXPECT_DEATH(m.predict(c.x, y), c.message) << c.message;
  }
}

// Inputs that are not finite: both forms halt, or both give 0.
TEST_F(LwprPrediction, NotFiniteInputsInBothForms) {
  struct Case {
    std::vector<double> x, D;
    bool halts;
  } cases[] = {
      {{NAN, 0}, {1, 0, 0, 1}, true},
      {{0, NAN}, {2, -1, -1, 2}, true},
      {{INFINITY, 0}, {1, 0, 0, 1}, true},  // 0 inf in the quadratic form
      {{INFINITY, INFINITY}, {2, -1, -1, 2}, true},
      {{INFINITY}, {1}, false},
  };
  for (const Case& c : cases) {
    LwprModel m(configured());
    uint32_t n = (uint32_t)c.x.size();
    Lmodel rf = field(m, arr(n) = 0.0, mat(n, n, c.D));
    ASSERT_TRUE(rf.factorReproducesD);
    // the model halts where the quadratic form is not a number
    if (c.halts) {
      EXPECT_TRUE(std::isnan(LwprLiteral::activation(rf, vec(c.x))));
      EXPECT_DEATH(activation(rf, vec(c.x)), "is not a number \\(distance");
    } else {
      EXPECT_EQ(LwprLiteral::activation(rf, vec(c.x)), 0);
      EXPECT_EQ(activation(rf, vec(c.x)), 0);
    }
  }
}

TEST_F(LwprPrediction, PredictionVariance) {
  LwprModel m(configured());
  dimension(m, 1, 1);
  Lmodel rf = field(m, vec({0}), mat(1, 1, {1}));
  rf.trustworthy = true;
  rf.scoreSquares = vec({2, 1});
  rf.weightSum = vec({2, 2});
  rf.cvErrorSum = 0.3;
  rf.leverageSum = 0.5;
  rf.beta(0) = 1;
  m.rfs(0).append(rf);
  arr x = vec({0.5});
  double w = std::exp(-0.125);
  // sigma^2 = 0.3 / (2 - 0.5); leverage s0^2 / 2 = 0.125
  double v = 0.2 * (1 + w * 0.125);
  EXPECT_NEAR(m.predictionVariance(x, 0), v / w, 1e-14);
  // a second field predicting 3: the spread (yhat - yk)^2 = 1 enters
  rf.beta(0) = 3;
  m.rfs(0).append(rf);
  EXPECT_NEAR(m.predictionVariance(x, 0), (v + 1) / (2 * w), 1e-14);
  // a negative sigma^2 counts as 0
  m.rfs(0)(0).leverageSum = m.rfs(0)(1).leverageSum = 5;
  EXPECT_NEAR(m.predictionVariance(x, 0), 1 / (2 * w), 1e-14);
}

// Where no receptive field answers, the prediction is 0 and its variance +inf: an output
// without fields, a field too far away, one not yet trustworthy, one below cut_off.
TEST_F(LwprPrediction, UnansweredVarianceIsInfinite) {
  struct Case {
    const char* name;
    double x;
    bool trustworthy;
    double cutOff;
    bool answered;
  } cases[] = {
      {"near", 0.5, true, 0, true},         {"no fields", 0.5, true, 0, false},
      {"far away", 30, true, 0, false},     {"untrustworthy", 0.5, false, 0, false},
      {"below cut_off", 2, true, 0.5, false},
  };
  for (const Case& c : cases) {
    LwprModel m(configured());
    dimension(m, 1, 1);
    m.cut_off = c.cutOff;
    Lmodel rf = field(m, vec({0}), mat(1, 1, {1}));
    rf.trustworthy = c.trustworthy;
    rf.beta(0) = 1;
    rf.cvErrorSum = 0.3;
    if (std::string(c.name) != "no fields") m.rfs(0).append(rf);
    m.refreshScan(0);
    arr y;
    m.predict(vec({c.x}), y);
    double v = m.predictionVariance(vec({c.x}), 0);
    EXPECT_EQ(y(0), c.answered ? 1 : 0) << c.name;
    if (c.answered)
      EXPECT_TRUE(std::isfinite(v) && v > 0) << c.name << " " << v;
    else
      EXPECT_EQ(v, INFINITY) << c.name;
  }
}

TEST(LwprNormalization, DividesByTheDivisors) {
  configure({});
  LwprModel m(configured());
  arr x = vec({1, 5, 20});
  EXPECT_EQ(&m.normalizeInput(x), &x);  // no divisors: the input itself
  m.normalization = vec({2, 10, 10});
  EXPECT_EQ(relativeDifference(m.normalizeInput(x), vec({0.5, 0.5, 2})), 0);
  const arr& batch = m.normalizeInput(mat(2, 3, {1, 5, 20, 2, 10, 40}));
  EXPECT_EQ(relativeDifference(batch, mat(2, 3, {0.5, 0.5, 2, 1, 1, 4})), 0);
  EXPECT_EQ(batch.d0(), 2u);
  EXPECT_EQ(relativeDifference(x, vec({1, 5, 20})), 0);  // the input is not changed
}

TEST(LwprNormalizationDeath, Mismatches) {
  configure({});
  LwprModel m(configured());
  m.normalization = vec({2, 10});
  EXPECT_DEATH(m.normalizeInput(vec({1, 2, 3})),
               "CHECK failed: normalization doesn't have same dimensionality as input");
  EXPECT_DEATH(m.normalizeInput(mat(1, 3, {1, 2, 3})),
               "CHECK failed: normalization doesn't have same dimensionality as input");
  m.normalization = mat(1, 2, {2, 10});
  const char* shape = "CHECK failed: the input divisors must be a vector, one per input, not an "
                      "array of 2 dimensions";
  EXPECT_DEATH(m.normalizeInput(mat(1, 2, {1, 2})), shape);
  EXPECT_DEATH(m.normalizeInput(vec({1, 2})), shape);
  m.normalization = vec({2, 10});
  arr none(0, 2);
  EXPECT_EQ(m.normalizeInput(none).N(), 0u);  // a batch of no rows passes
}

TEST(LwprNormalization, LearnedFromABatch) {
  configure({});
  LwprModel m(configured());
  arr out;
  m.learnRangeNormalization(out, mat(2, 2, {1, 2, 3, 2}));
  EXPECT_EQ(relativeDifference(out, vec({2, 0})), 0);
  m.learnStdNormalization(out, mat(3, 2, {1, 2, 3, 4, 5, 9}));
  EXPECT_NEAR(out(0), std::sqrt(8.0 / 3), 1e-14);
  EXPECT_NEAR(out(1), std::sqrt((4 + 16 + 81) / 3.0 - 25), 1e-14);
  EXPECT_DEATH(m.learnStdNormalization(out, mat(2, 2, {1, 2, 3, 2})),
               "--- std deviation of 1-th input dimension zero -- can't normalize ---");
  EXPECT_DEATH(m.learnRangeNormalization(out, vec({1, 2})),
               "CHECK failed: normalization should be learned from a batch of data");
  EXPECT_DEATH(m.learnStdNormalization(out, vec({1, 2})),
               "CHECK failed: normalization should be learned from a batch of data");
}
