// The distance-metric update: the closed forms against the literal O(n^4)
// form, the ready mask, the transient multiplier, the halving of learning
// rates and the clamps of meta learning.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "bench/lwpr_fields.h"
#include "lwpr_fixture.h"
#include "src/lwpr/lwpr_metric_steps.h"

using namespace LwprTest;
using LwprFields::randomField;
using QV::arr;

// An input near the centre of rf with an activation of about 0.7.
static arr nearInput(const Lmodel& rf, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1, 1);
  uint32_t n = rf.center.N();
  arr x(n);
  for (uint32_t i = 0; i < n; i++) x(i) = rf.center(i) + 0.5 * u(rng) / std::sqrt((double)n);
  return x;
}

// Every field the update changes, side by side.
static void expectSameUpdate(const Lmodel& a, const Lmodel& b, double tolerance) {
  EXPECT_LE(relativeDifference(a.M, b.M), tolerance);
  EXPECT_LE(relativeDifference(a.D, b.D), tolerance);
  EXPECT_LE(relativeDifference(a.learningRates, b.learningRates), tolerance);
  EXPECT_LE(relativeDifference(a.logLearningRates, b.logLearningRates), tolerance);
  EXPECT_LE(relativeDifference(a.metaTrace, b.metaTrace), tolerance);
  EXPECT_LE(relativeDifference(a.traceH, b.traceH), tolerance);
  EXPECT_LE(relativeDifference(a.traceR, b.traceR), tolerance);
  EXPECT_LE(relativeDifference(a.predictionErrorSums, b.predictionErrorSums), tolerance);
  EXPECT_NEAR(a.traceE, b.traceE, tolerance * std::max(1.0, std::fabs(a.traceE)));
  EXPECT_NEAR(a.fitErrorSum, b.fitErrorSum, tolerance * std::max(1.0, a.fitErrorSum));
}

struct AgreementCase {
  uint32_t n, R;
  bool meta;
  double rateScale;  // large rates make the halving step work
  bool elementwise = false;  // metric_rule elementwise
};

// Names the case in test listings.
static void PrintTo(const AgreementCase& c, std::ostream* os) {
  *os << "n=" << c.n << " R=" << c.R << (c.meta ? " meta" : "") << " rates x" << c.rateScale
      << (c.elementwise ? " elementwise" : "");
}

class LwprMetricForms : public testing::TestWithParam<AgreementCase> {};

// The closed forms give the literal form's metric, rates and traces over a run of updates,
// under either metric rule; the elementwise rule's steps of M stay upper triangular, the
// matrix products' fill the lower triangle too.
TEST_P(LwprMetricForms, ClosedFormsAgreeWithTheLiteralForm) {
  const AgreementCase& c = GetParam();
  configure({"-meta", c.meta ? "1" : "0", "-metric_rule", c.elementwise ? "elementwise" : "literal"});
  LwprModel fast(configured());
  std::mt19937 rng(c.n * 7 + c.R);
  for (int field = 0; field < 3; field++) {
    Lmodel a = randomField(fast, c.n, c.R, rng);
    for (double* p = a.learningRates.elements; p != a.learningRates.elementsEnd; ++p)
      *p *= c.rateScale;
    Lmodel b = a, start = a;
    std::uniform_real_distribution<double> u(-1, 1);
    for (int step = 0; step < 6; step++) {
      arr x = nearInput(a, rng);
      double e1 = u(rng), e2 = 0.8 * u(rng);
      updateMetric(fast, a, x, e1, e2);
      LwprLiteral::updateDistanceMetric(fast, b, x, e1, e2);
    }
    expectSameUpdate(a, b, 1e-10);
    double below = 0;
    for (uint32_t i = 0; i < c.n; i++)
      for (uint32_t j = 0; j < i; j++) below = std::max(below, std::fabs(a.M(i, j) - start.M(i, j)));
    if (c.elementwise) {
      EXPECT_EQ(below, 0);
    } else if (c.n > 1) {
      EXPECT_GT(below, 0);
    }
    // the updates moved the field markedly, and both forms moved it alike
    EXPECT_GT(relativeDifference(a.M, start.M), 1e-4);
    EXPECT_LT(relativeDifference(a.M - start.M, b.M - start.M), 1e-9);
    if (c.meta) {
      EXPECT_GT(relativeDifference(a.metaTrace, start.metaTrace), 1e-4);
      EXPECT_LT(relativeDifference(a.metaTrace - start.metaTrace, b.metaTrace - start.metaTrace),
                1e-9);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LwprMetricForms,
                         testing::Values(AgreementCase{1, 2, true, 1}, AgreementCase{2, 2, true, 1},
                                         AgreementCase{3, 3, true, 1}, AgreementCase{9, 2, true, 1},
                                         AgreementCase{9, 4, false, 1},
                                         AgreementCase{9, 2, true, 1e4},
                                         AgreementCase{9, 2, false, 1e4},
                                         AgreementCase{21, 3, true, 1},
                                         AgreementCase{3, 3, true, 1, true},
                                         AgreementCase{9, 2, true, 1e4, true},
                                         AgreementCase{9, 4, false, 1e4, true},
                                         AgreementCase{21, 3, true, 1, true}));

class LwprMetric : public testing::Test {
 protected:
  std::mt19937 rng{5};
  void SetUp() override { configure({"-meta", "0"}); }
};

// Before the second projection is ready nothing changes; just after it, the metric moves.
TEST_F(LwprMetric, ReadyMask) {
  LwprModel m(configured());
  Lmodel rf = randomField(m, 3, 2, rng);
  arr x = nearInput(rf, rng);
  for (bool ready : {false, true}) {
    Lmodel a = rf;
    double limit = 0.1 / (1 - a.lambda(1));
    a.dataCount(1) = ready ? std::nextafter(limit, 1e9) : limit;
    Lmodel before = a;
    updateMetric(m, a, x, 0.5, 0.2);
    if (ready) {
      EXPECT_GT(relativeDifference(a.M, before.M), 0);
      EXPECT_NE(a.fitErrorSum, before.fitErrorSum);
    } else {
      expectSameUpdate(a, before, 0);
    }
  }
}

// A D that is not exactly M'M's mirror image (as a model file may hold it) takes the penalty's
// gradient M (D + D') with both halves of D, in the fast form as in the literal one; the
// symmetric D of every other case takes it as 2 M D.
TEST_F(LwprMetric, UnsymmetricMetricAgreesWithTheLiteralForm) {
  configure({"-meta", "1"});
  LwprModel fast(configured());
  for (uint32_t n : {2u, 9u}) {
    Lmodel a = randomField(fast, n, 2, rng);
    a.penalty = 0.1;  // a penalty that moves M markedly
    a.D(0, 1) += 0.3 * std::fabs(a.D(0, 1)) + 0.05;
    a.factorReproducesD = false;  // M no longer stands for D
    Lmodel b = a;
    arr x = nearInput(a, rng);
    updateMetric(fast, a, x, 0.5, 0.2);
    LwprLiteral::updateDistanceMetric(fast, b, x, 0.5, 0.2);
    expectSameUpdate(a, b, 1e-10);
  }
}

// tm = (fitErrorSum / predictionErrorSums(R-1))^4 at most 1, after both took the sample:
// it scales the step of M.
TEST_F(LwprMetric, TransientMultiplier) {
  LwprModel m(configured());
  Lmodel rf = randomField(m, 3, 2, rng);
  rf.learningRates = 1e-3;
  arr x = nearInput(rf, rng);
  double w = activation(rf, x), e1 = 0.3, e2 = 0;
  double errorSum = rf.lambda(1) * rf.predictionErrorSums(1) + w * e1 * e1;

  auto stepOfM = [&](double fitErrorSumAfter) {
    Lmodel a = rf;
    a.fitErrorSum = fitErrorSumAfter / a.lambda(0);
    updateMetric(m, a, x, e1, e2);
    return a.M - rf.M;
  };
  arr full = stepOfM(2 * errorSum);  // fitErrorSum >= predictionErrorSums: tm = 1
  arr quarter = stepOfM(0.5 * errorSum);
  arr none = stepOfM(0);
  double tm = std::pow(0.5 * errorSum / (errorSum + 1e-10), 4);
  EXPECT_NEAR(tm, 0.0625, 1e-8);
  EXPECT_GT(QV::norm(full), 1e-7);
  EXPECT_LT(relativeDifference(quarter, full * tm), 1e-14);  // a few roundings of M
  EXPECT_EQ(QV::norm(none), 0);
}

// With all rates equal, learningRates . dJdM gives every row of M the same step.
TEST_F(LwprMetric, EqualRatesStepEveryRowAlike) {
  LwprModel m(configured());
  Lmodel a = randomField(m, 4, 2, rng);
  a.learningRates = 1e-3;
  Lmodel before = a;
  updateMetric(m, a, nearInput(a, rng), 0.7, 0.6);
  arr step = a.M - before.M;
  EXPECT_GT(QV::norm(step), 1e-7);
  for (uint32_t i = 1; i < 4; i++)
    for (uint32_t j = 0; j < 4; j++) EXPECT_NEAR(step(i, j), step(0, j), 1e-15);
  EXPECT_EQ(relativeDifference(a.learningRates, before.learningRates), 0);  // no meta
}

// Rates whose step exceeds 0.1 maxM are halved (the others stay), M takes the halved
// rates, and the update says so.
TEST_F(LwprMetric, HalvingOfLargeSteps) {
  LwprModel m(configured());
  Lmodel a = randomField(m, 5, 2, rng);
  a.fitErrorSum = 10;  // tm = 1
  arr x = nearInput(a, rng);

  // rates scaled so that about half of the positive steps exceed 0.1 maxM, the limit between
  // two of them (without meta learning dJdM does not depend on the rates); dJdM from the
  // literal form
  LwprLiteral::MetricWork literal;
  Lmodel probe = a;
  LwprLiteral::updateDistanceMetric(m, probe, x, LwprLiteral::activation(a, x),
                                    LwprLiteral::scores(a, x), 0.9, 0.8, literal);
  const arr& dJdM = literal.dJdM;
  arr probeStep = a.learningRates * dJdM;
  std::vector<double> positive;
  for (uint32_t i = 0; i < 25; i++)
    if (probeStep.elements[i] > 0) positive.push_back(probeStep.elements[i]);
  ASSERT_GT(positive.size(), 2u);
  std::sort(positive.begin(), positive.end());
  double maxM = 0;
  for (uint32_t i = 0; i < 25; i++) maxM = std::max(maxM, std::fabs(a.M.elements[i]));
  size_t mid = positive.size() / 2;
  a.learningRates = a.learningRates * (0.1 * maxM / std::sqrt(positive[mid - 1] * positive[mid]));

  Lmodel before = a;
  EXPECT_EQ(updateMetric(m, a, x, 0.9, 0.8), metricMoved | ratesHalved);

  arr step = before.learningRates * dJdM;
  int halved = 0;
  for (uint32_t i = 0; i < 25; i++) {
    bool large = step.elements[i] > 0.1 * maxM;
    halved += large;
    EXPECT_EQ(a.learningRates.elements[i], before.learningRates.elements[i] / (large ? 2 : 1));
  }
  EXPECT_GT(halved, 0);
  EXPECT_LT(halved, 25);
  EXPECT_LT(relativeDifference(a.M, before.M - a.learningRates * dJdM), 1e-13);
  EXPECT_EQ(relativeDifference(a.logLearningRates, before.logLearningRates), 0);
}

// Learning with large rates halves some: each learn that does writes the message, once per
// field whose rates were halved, among the model's other messages.
TEST_F(LwprMetric, LearningWritesTheHalvings) {
  configure({"-meta", "0", "-alpha", "1e4", "-verbosity", "1"}, false);
  LwprModel m(configured());
  LwprCross::setInitialMetric(m, 25);
  testing::internal::CaptureStdout();
  LwprCross::train(m, 300, 3, 3);
  std::istringstream out(testing::internal::GetCapturedStdout());
  int halvings = 0, others = 0;
  for (std::string line; std::getline(out, line);) {
    if (line == "Lwpr: Reducing learning rate")
      halvings++;
    else
      others++;
    EXPECT_TRUE(line.rfind("Lwpr: ", 0) == 0) << line;
  }
  EXPECT_GT(halvings, 0);
  EXPECT_GT(others, 0);  // fields were added
}

// A meta change beyond 0.1 is applied as +-0.1; log rates are kept within +-10.
TEST_F(LwprMetric, MetaClamps) {
  configure({});
  LwprModel m(configured());
  for (double start : {0.0, 9.95, -9.95}) {
    Lmodel a = randomField(m, 4, 2, rng);
    a.metaTrace = 1e6;
    a.logLearningRates = start;
    a.fitErrorSum = 10;  // tm = 1
    updateMetric(m, a, nearInput(a, rng), 0.9, 0.8);
    int clamped = 0;
    for (uint32_t i = 0; i < 16; i++) {
      double l = a.logLearningRates.elements[i];
      if (start == 0) {
        EXPECT_TRUE(l == start - 0.1 || l == start + 0.1) << l;
      } else {
        EXPECT_TRUE(l == std::copysign(10, start) || l == start - std::copysign(0.1, start)) << l;
      }
      clamped += std::fabs(l) == 10;
      // the rates follow the logarithms (up to the halvings of large steps)
      double ratio = std::exp(l) / a.learningRates.elements[i];
      EXPECT_NEAR(std::log2(ratio), std::round(std::log2(ratio)), 1e-9);
    }
    EXPECT_EQ(clamped > 0, start != 0);
  }
}

// The meta trace decays element by element: with tm = 0 (keep = 1 everywhere, no new
// gradient) it keeps its values. As a matrix product with the all-ones keep every row
// would become n times its row sum, and the trace would overflow within some hundred
// updates.
TEST_F(LwprMetric, MetaTraceDecaysElementWise) {
  configure({});
  LwprModel m(configured());
  Lmodel a = randomField(m, 4, 2, rng);
  a.fitErrorSum = 0;  // tm = 0
  Lmodel before = a;
  updateMetric(m, a, nearInput(a, rng), 0.9, 0);
  EXPECT_EQ(relativeDifference(a.metaTrace, before.metaTrace), 0);
  EXPECT_EQ(relativeDifference(a.M, before.M), 0);
  EXPECT_EQ(relativeDifference(a.logLearningRates, before.logLearningRates), 0);

  // a long run with the default settings stays finite and small
  LwprModel model(configured());
  LwprCross::setInitialMetric(model, 25);
  LwprCross::train(model, 500, 40, 3);
  double largest = 0;
  for (uint32_t k = 0; k < model.rfCount(0); k++)
    for (uint32_t i = 0; i < 4; i++)
      largest = std::max(largest, std::fabs(model.rfs(0)(k).metaTrace.elements[i]));
  EXPECT_LT(largest, 1);
}

// w(M) = exp(-0.5 |M z|^2), straight from M.
static double weightOf(const arr& M, const arr& z) {
  uint32_t n = z.N();
  double d = 0;
  for (uint32_t i = 0; i < n; i++) {
    double t = 0;
    for (uint32_t j = 0; j < n; j++) t += M(i, j) * z(j);
    d += t * t;
  }
  return std::exp(-0.5 * d);
}

// J2(M) = penalty sum_ij D(i,j)^2 with D = M'M, straight from M.
static double penaltyOf(const arr& M, double penalty) {
  uint32_t n = M.d0();
  double J = 0;
  for (uint32_t i = 0; i < n; i++)
    for (uint32_t j = 0; j < n; j++) {
      double D = 0;
      for (uint32_t k = 0; k < n; k++) D += M(k, i) * M(k, j);
      J += D * D;
    }
  return penalty * J;
}

// Central differences of f(M) by M(q,r): first (step h) and second derivative (step h2).
template <class F>
static void differences(F f, const arr& M, uint32_t q, uint32_t r, double& first, double& second) {
  const double h = 1e-5, h2 = 1e-4;
  arr a = M, b = M;
  a(q, r) += h;
  b(q, r) -= h;
  first = (f(a) - f(b)) / (2 * h);
  a = M, b = M;
  a(q, r) += h2;
  b(q, r) -= h2;
  second = (f(a) - 2 * f(M) + f(b)) / (h2 * h2);
}

// dwdM, the diagonal d2wdM2, dJ2dM and d2J2dM2 of the fast form against central finite
// differences of w(M) and of the penalty J2(M) on random fields, for every q <= r. The
// update's d2J2dM2 takes 2 D(q,q) where the exact curvature has 2 D(r,r): the two agree on
// the diagonal and differ by 4 penalty (D(r,r) - D(q,q)) elsewhere.
TEST_F(LwprMetric, DerivativesMatchFiniteDifferences) {
  LwprModel m(configured());
  LwprMetricSlopes S;
  int checked = 0;
  for (uint32_t n : {2u, 5u, 9u})
    for (int field = 0; field < 3; field++) {
      Lmodel rf = randomField(m, n, 2, rng);
      rf.penalty = 0.3;
      arr x = nearInput(rf, rng), z = x - rf.center;
      double w = weightOf(rf.M, z);
      metricSlopes(S, rf, x, w);
      auto weight = [&](const arr& M) { return weightOf(M, z); };
      auto penalty = [&](const arr& M) { return penaltyOf(M, rf.penalty); };
      for (uint32_t q = 0; q < n; q++) {
        double rowSquares = 0;
        for (uint32_t j = 0; j < n; j++) rowSquares += rf.M(q, j) * rf.M(q, j);
        for (uint32_t r = q; r < n; r++) {
          double dw, d2w, dJ2, d2J2;
          differences(weight, rf.M, q, r, dw, d2w);
          differences(penalty, rf.M, q, r, dJ2, d2J2);
          double slope = S.dwdM(q, r);
          EXPECT_NEAR(slope, dw, 1e-7 * (std::fabs(dw) + 1e-2)) << n << ' ' << q << ' ' << r;
          EXPECT_NEAR(weightCurvature(slope, w, z(r)), d2w, 1e-4 * (std::fabs(d2w) + 1e-2))
              << n << ' ' << q << ' ' << r;
          EXPECT_NEAR(S.penaltyGradient(q, r), dJ2, 1e-7 * (std::fabs(dJ2) + 1e-2));
          double used = penaltyCurvature(rf, rowSquares, q, r);
          double exact = used + 4 * rf.penalty * (rf.D(r, r) - rf.D(q, q));
          EXPECT_NEAR(exact, d2J2, 1e-4 * (std::fabs(d2J2) + 1e-2)) << n << ' ' << q << ' ' << r;
          if (q == r) {
            EXPECT_EQ(used, exact);
          }
          checked++;
        }
      }
    }
  EXPECT_EQ(checked, 3 * (3 + 15 + 45));
}

// Without gradient traces the slope of the error cost is the derivative of the weighted error
// J1(w) = (E + w e1^2) / (W0 + w), E and W0 the forgotten sums before the sample, taken here by
// central differences. (The trace terms and the curvature, which is no exact second derivative
// of a closed form, are checked against the literal form's own formulas.)
TEST_F(LwprMetric, CostSlopeIsTheDerivativeOfTheWeightedError) {
  LwprModel m(configured());
  struct Case {
    double w, W0, E, e1;
  } cases[] = {{0.6, 0.8, 5, 0.4}, {0.01, 3, 0.2, -1.5}, {0.9, 0.1, 2, 0.05}, {0.3, 40, 0.1, 2}};
  for (const Case& c : cases) {
    Lmodel rf = randomField(m, 3, 2, rng);
    rf.traceH = 0.0;
    rf.traceR = 0.0;
    rf.lambda(0) = 1;
    rf.traceE = c.E;
    arr g, ready = vec({1, 1}), s = vec({0.3, -0.2});
    double slope = LwprMetricSteps::costSlope(g, rf, ready, s, c.w, c.W0 + c.w, c.e1, 0.7);
    auto J = [&](double w) { return (c.E + w * c.e1 * c.e1) / (c.W0 + w); };
    const double h = 1e-6;
    double difference = (J(c.w + h) - J(c.w - h)) / (2 * h);
    EXPECT_NEAR(slope, difference, 1e-7 * (1 + std::fabs(difference))) << c.w << ' ' << c.W0;
    EXPECT_GT(std::fabs(slope), 1e-3);
  }
}

// The traces take the transient multiplier: at tm = 0.0625 (fitErrorSum half the prediction
// error sum) they move 0.0625 times as far from their forgotten values as at tm = 1, and at
// tm = 0 they only forget.
TEST_F(LwprMetric, TracesTakeTheTransientMultiplier) {
  LwprModel m(configured());
  Lmodel rf = randomField(m, 4, 2, rng);
  arr x = nearInput(rf, rng);
  double w = activation(rf, x), e1 = 0.3;
  double errorSum = rf.lambda(1) * rf.predictionErrorSums(1) + w * e1 * e1;
  // the moves of traceH and traceR beyond their forgotten values at a fitErrorSum after the sample
  auto moves = [&](double fitErrorSumAfter, arr& H, arr& R) {
    Lmodel a = rf;
    a.fitErrorSum = fitErrorSumAfter / a.lambda(0);
    updateMetric(m, a, x, e1, 0);
    H = a.traceH - rf.traceH * rf.lambda(0);
    R = a.traceR - rf.traceR * rf.lambda(0);
  };
  arr fullH, fullR, partH, partR, noneH, noneR;
  moves(2 * errorSum, fullH, fullR);  // fitErrorSum above the prediction error sum: tm = 1
  moves(0.5 * errorSum, partH, partR);
  moves(0, noneH, noneR);
  double tm = std::pow(0.5 * errorSum / (errorSum + 1e-10), 4);
  EXPECT_NEAR(tm, 0.0625, 1e-8);
  for (uint32_t r = 0; r < 2; r++) {
    EXPECT_GT(std::fabs(fullH(r)), 1e-4) << r;
    EXPECT_GT(std::fabs(fullR(r)), 1e-6) << r;
  }
  EXPECT_LT(relativeDifference(partH, fullH * tm), 1e-10);
  EXPECT_LT(relativeDifference(partR, fullR * tm), 1e-10);
  EXPECT_LT(QV::norm(noneH) + QV::norm(noneR), 1e-15);
}
