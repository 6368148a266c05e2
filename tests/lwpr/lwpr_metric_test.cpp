// The distance-metric update: the closed forms against the literal O(n^4)
// form, the ready mask, the transient multiplier, the halving of learning
// rates and the clamps of meta learning.
#include <algorithm>
#include <cmath>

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
  LwprModel fast(configured()), literal(configured());
  literal.literalMetric = true;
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
      fast.updateDistanceMetric(a, x, e1, e2);
      literal.updateDistanceMetric(b, x, e1, e2);
    }
    expectSameUpdate(a, b, 1e-10);
    double below = 0;
    for (uint32_t i = 0; i < c.n; i++)
      for (uint32_t j = 0; j < i; j++) below = std::max(below, std::fabs(a.M(i, j) - start.M(i, j)));
    if (c.elementwise)
      EXPECT_EQ(below, 0);
    else if (c.n > 1)
      EXPECT_GT(below, 0);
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
    m.updateDistanceMetric(a, x, 0.5, 0.2);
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
  LwprModel fast(configured()), literal(configured());
  literal.literalMetric = true;
  for (uint32_t n : {2u, 9u}) {
    Lmodel a = randomField(fast, n, 2, rng);
    a.penalty = 0.1;  // a penalty that moves M markedly
    a.D(0, 1) += 0.3 * std::fabs(a.D(0, 1)) + 0.05;
    a.factorReproducesD = false;  // M no longer stands for D
    Lmodel b = a;
    arr x = nearInput(a, rng);
    fast.updateDistanceMetric(a, x, 0.5, 0.2);
    literal.updateDistanceMetric(b, x, 0.5, 0.2);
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
  double w = m.activation(rf, x), e1 = 0.3, e2 = 0;
  double errorSum = rf.lambda(1) * rf.predictionErrorSums(1) + w * e1 * e1;

  auto stepOfM = [&](double fitErrorSumAfter) {
    Lmodel a = rf;
    a.fitErrorSum = fitErrorSumAfter / a.lambda(0);
    m.updateDistanceMetric(a, x, e1, e2);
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
  m.updateDistanceMetric(a, nearInput(a, rng), 0.7, 0.6);
  arr step = a.M - before.M;
  const arr& rateStep = m.scratch.rateStep;
  EXPECT_GT(QV::norm(step), 1e-7);
  for (uint32_t i = 1; i < 4; i++)
    for (uint32_t j = 0; j < 4; j++) {
      EXPECT_EQ(rateStep(i, j), rateStep(0, j));
      EXPECT_NEAR(step(i, j), step(0, j), 1e-15);
    }
  EXPECT_EQ(relativeDifference(a.learningRates, before.learningRates), 0);  // no meta
}

// Rates whose step exceeds 0.1 maxM are halved (the others stay), M takes the halved
// rates, and the message comes once.
TEST_F(LwprMetric, HalvingOfLargeSteps) {
  configure({"-meta", "0", "-verbosity", "1"}, false);
  LwprModel m(configured());
  Lmodel a = randomField(m, 5, 2, rng);
  a.fitErrorSum = 10;  // tm = 1
  arr x = nearInput(a, rng);

  // rates scaled so that about half of the positive steps exceed 0.1 maxM (without
  // meta learning dJdM does not depend on the rates)
  Lmodel probe = a;
  testing::internal::CaptureStdout();
  m.updateDistanceMetric(probe, x, 0.9, 0.8);
  testing::internal::GetCapturedStdout();
  arr probeStep = a.learningRates * m.scratch.dJdM;
  std::vector<double> positive;
  for (uint32_t i = 0; i < 25; i++)
    if (probeStep.elements[i] > 0) positive.push_back(probeStep.elements[i]);
  ASSERT_GT(positive.size(), 2u);
  std::sort(positive.begin(), positive.end());
  double maxM = 0;
  for (uint32_t i = 0; i < 25; i++) maxM = std::max(maxM, std::fabs(a.M.elements[i]));
  a.learningRates = a.learningRates * (0.1 * maxM / positive[positive.size() / 2]);

  Lmodel before = a;
  testing::internal::CaptureStdout();
  m.updateDistanceMetric(a, x, 0.9, 0.8);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Lwpr: Reducing learning rate\n");

  const arr& dJdM = m.scratch.dJdM;
  arr step = before.learningRates * dJdM;
  int halved = 0;
  for (uint32_t i = 0; i < 25; i++) {
    bool large = step.elements[i] > 0.1 * maxM;
    halved += large;
    EXPECT_EQ(a.learningRates.elements[i], before.learningRates.elements[i] / (large ? 2 : 1));
  }
  EXPECT_GT(halved, 0);
  EXPECT_LT(halved, 25);
  EXPECT_LT(relativeDifference(a.M, before.M - a.learningRates * dJdM), 1e-14);
  EXPECT_EQ(relativeDifference(a.logLearningRates, before.logLearningRates), 0);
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
    m.updateDistanceMetric(a, nearInput(a, rng), 0.9, 0.8);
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
  m.updateDistanceMetric(a, nearInput(a, rng), 0.9, 0);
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
  LwprModel::Scratch& S = m.scratch;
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

// The curvature of the error cost in w, d2J1dw2, against its formula written out here; on
// these fields every term moves it, the traceE / W^3 term among them.
TEST_F(LwprMetric, CostCurvatureHasEveryTerm) {
  LwprModel m(configured());
  for (int field = 0; field < 4; field++) {
    Lmodel rf = randomField(m, 3, 3, rng);
    rf.traceE = 5 + field;
    arr s = vec({0.3, -0.2, 0.5}), g(3);
    for (uint32_t r = 0; r < 3; r++) g(r) = s(r) / rf.scoreSquares(r);
    double w = 0.6, W = 1.4, e1 = 0.4, e2 = -0.3;
    double sg = 0, gh = 0, S1 = 0;
    for (uint32_t r = 0; r < 3; r++) sg += s(r) * g(r), gh += g(r) * rf.traceH(r);
    for (uint32_t r = 0; r < 3; r++) S1 += rf.traceH(r) * (-e2 * g(r) / W - 2 * e2 * sg * g(r));
    double S2 = e1 * e1 - 2 * e2 * gh, h = w * sg;
    double traceTerm = rf.traceE / (W * W * W);
    double expected =
        -e1 * e1 / (W * W) - (2 / W) * S1 + 2 * e2 * e2 * h / (W * w) - S2 / (W * W) + traceTerm;
    double got = LwprMetricSteps::costCurvature(rf, g, s, w, W, e1, e2);
    EXPECT_NEAR(got, expected, 1e-14 * std::fabs(expected));
    EXPECT_GT(std::fabs(traceTerm), 0.1 * std::fabs(expected));
  }
}

// One update of the gradient traces of a ready projection:
//   traceH_r := lambda0 traceH_r + w e1 s_r tm / (1 - h), h = w sum_r s_r^2 / scoreSquares_r,
// with the transient multiplier tm = 0.0625 of fitErrorSum half the predictionErrorSums.
TEST_F(LwprMetric, TracesTakeTheTransientMultiplier) {
  for (bool literal : {false, true}) {
    LwprModel m(configured());
    m.literalMetric = literal;
    Lmodel rf = randomField(m, 4, 2, rng);
    arr x = nearInput(rf, rng), s;
    double w = m.activation(rf, x), e1 = 0.3, e2 = 0;
    m.projectInput(m.scratch, s, rf, x);
    double errorSum = rf.lambda(1) * rf.predictionErrorSums(1) + w * e1 * e1;
    rf.fitErrorSum = 0.5 * errorSum / rf.lambda(0);
    double tm = std::pow(0.5 * errorSum / (errorSum + 1e-10), 4), h = 0;
    for (uint32_t r = 0; r < 2; r++) h += s(r) * s(r) / rf.scoreSquares(r);
    h *= w;
    Lmodel a = rf;
    m.updateDistanceMetric(a, x, e1, e2);
    for (uint32_t r = 0; r < 2; r++) {
      double expectH = rf.lambda(0) * rf.traceH(r) + w * e1 * s(r) * tm / (1 - h);
      double expectR = rf.lambda(0) * rf.traceR(r) + w * w * e1 * e1 * s(r) * s(r) * tm / (1 - h);
      EXPECT_NEAR(a.traceH(r), expectH, 1e-13) << r;
      EXPECT_NEAR(a.traceR(r), expectR, 1e-13) << r;
      EXPECT_GT(std::fabs(expectH - rf.lambda(0) * rf.traceH(r)), 1e-4);  // the term counts
    }
  }
}
