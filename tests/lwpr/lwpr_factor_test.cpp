// The activation through the factor M against the literal quadratic form in D,
// which metrics may use M, and whole-model predictions and training in the
// fast and in the literal form.
#include <cmath>
#include <random>

#include "lwpr_fixture.h"

using namespace LwprTest;
using QV::arr;

// n x n matrix of uniform entries in [-1, 1].
static arr randomMatrix(uint32_t n, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1, 1);
  arr A(n, n);
  for (uint32_t i = 0; i < A.N(); i++) A.elements[i] = u(rng);
  return A;
}

// A 1 x n x n array of initial metrics holding the matrix D.
static arr slices(const arr& D) {
  arr s(1, D.d0(), D.d1());
  for (uint32_t i = 0; i < D.N(); i++) s.elements[i] = D.elements[i];
  return s;
}

// Inputs around rf's centre at metric distances spread over [0, 200].
static std::vector<arr> inputsAround(LwprModel& m, const Lmodel& rf, int count, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1, 1), spread(0, 200);
  uint32_t n = rf.center.N();
  std::vector<arr> inputs;
  for (int k = 0; k < count; k++) {
    arr v(n), x(n);
    for (uint32_t i = 0; i < n; i++) v(i) = u(rng);
    double d = QV::weightedSquaredDistance(rf.D, v, arr(n) = 0.0);
    double scale = std::sqrt(spread(rng) / d);
    for (uint32_t i = 0; i < n; i++) x(i) = rf.center(i) + scale * v(i);
    inputs.push_back(x);
  }
  return inputs;
}

// Expects both forms to agree around rf; counts the inputs of activation 0 and above.
static void expectAgreementAround(LwprModel& m, const Lmodel& rf, std::mt19937& rng, int& zeros,
                                  int& positives) {
  for (const arr& x : inputsAround(m, rf, 40, rng)) {
    expectSameActivation(m, rf, x);
    (activation(rf, x) == 0 ? zeros : positives)++;
  }
}

class LwprFactor : public testing::Test {
 protected:
  void SetUp() override { configure({}); }
};

// Fresh fields (triangular factor of a full initial metric) and fields with a
// full factor M, D = M'M, for 1 to 21 inputs.
TEST_F(LwprFactor, RandomFieldsAgreeWithTheQuadraticForm) {
  std::mt19937 rng(5);
  int zeros = 0, positives = 0;
  for (uint32_t n : {1u, 3u, 9u, 21u}) {
    LwprModel m(configured());
    for (int k = 0; k < 4; k++) {
      // initD := A'A + 0.1 I, a full positive definite slice
      arr A = randomMatrix(n, rng), D;
      QV::innerProduct(D, ~A, A);
      for (uint32_t i = 0; i < n; i++) D(i, i) += 0.1;
      m.initD = slices(D);
      arr center = D.subarray(0) * 0.1;
      Lmodel fresh;
      m.createFromScratch(fresh, center, 0);
      EXPECT_TRUE(fresh.factorReproducesD);
      expectAgreementAround(m, fresh, rng, zeros, positives);

      // a full factor: M := I + A / sqrt(n), D := M'M
      Lmodel full = fresh;
      for (uint32_t i = 0; i < n * n; i++)
        full.M.elements[i] = (i % (n + 1) == 0) + A.elements[i] / std::sqrt((double)n);
      QV::innerProduct(full.D, ~full.M, full.M);
      LwprField::checkFactor(full);
      EXPECT_TRUE(full.factorReproducesD);
      expectAgreementAround(m, full, rng, zeros, positives);
    }
  }
  EXPECT_GT(zeros, 100);
  EXPECT_GT(positives, 100);
}

// Slices of initD whose clamped factor does or does not reproduce them: those
// that do not keep the quadratic form in D.
TEST_F(LwprFactor, InitialSlicesDecideTheForm) {
  struct Case {
    std::vector<double> D;
    bool factor;
  } cases[] = {
      {{2, 0.5, 0.5, 1}, true},  // positive definite
      {{1, 1, 1, 1}, true},      // semidefinite: M = ((1 1) (0 0)) still gives M'M = D
      {{1, 2, 2, 1}, false},     // indefinite
      {{1, 0, 0, -1}, false},    // negative diagonal entry
      {{2, 1, 0, 2}, false},     // not symmetric
      {{0, 0, 0, 0}, false},     // zero: the factor divides 0 by 0
  };
  std::mt19937 rng(9);
  for (const Case& c : cases) {
    LwprModel m(configured());
    m.initD = slices(mat(2, 2, c.D));
    Lmodel rf;
    m.createFromScratch(rf, vec({0.2, -0.4}), 0);
    EXPECT_EQ(rf.factorReproducesD, c.factor) << c.D[0] << ' ' << c.D[1] << ' ' << c.D[3];
    Lmodel near;
    m.createFromNearest(near, rf, vec({0.1, 0}));
    EXPECT_EQ(near.factorReproducesD, c.factor);
    std::uniform_real_distribution<double> u(-3, 3);
    for (int k = 0; k < 20; k++) expectSameActivation(m, rf, vec({u(rng), u(rng)}));
  }
}

// Samples of a smooth map from n inputs in [-1, 1] to 2 outputs.
static void smoothSamples(uint32_t n, int count, unsigned seed, std::vector<arr>& x,
                          std::vector<arr>& y) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int k = 0; k < count; k++) {
    arr a(n), b(2);
    for (uint32_t i = 0; i < n; i++) a(i) = u(rng);
    for (uint32_t o = 0; o < 2; o++) {
      b(o) = 0;
      for (uint32_t i = 0; i < n; i++) b(o) += std::sin((o + 1) * a(i) + i) / n;
    }
    x.push_back(a);
    y.push_back(b);
  }
}

// Gives both outputs of m the initial metric 4 I.
static void twoOutputs(LwprModel& m) {
  m.initD.resize(2, 1, 1);
  m.initD = 4.0;
}

// A model of 5 inputs trained in the fast form until its metrics have moved
// far from their triangular start.
class LwprTrainedFactor : public LwprFactor {
 protected:
  static LwprModel& trained() {
    static LwprModel* m = nullptr;
    if (!m) {
      configure({});
      m = new LwprModel(configured());
      twoOutputs(*m);
      std::vector<arr> x, y;
      smoothSamples(5, 1500, 3, x, y);
      for (size_t k = 0; k < x.size(); k++) m->learn(x[k], y[k]);
    }
    return *m;
  }
};

TEST_F(LwprTrainedFactor, AdaptedFieldsAgreeWithTheQuadraticForm) {
  LwprModel& m = trained();
  std::mt19937 rng(4);
  int zeros = 0, positives = 0, adapted = 0;
  for (uint32_t o = 0; o < 2; o++)
    for (uint32_t k = 0; k < m.rfCount(o); k++) {
      const Lmodel& rf = m.rfs(o)(k);
      EXPECT_TRUE(rf.factorReproducesD);
      // the update makes M full: its lower triangle tells an adapted field
      bool full = false;
      for (uint32_t i = 1; i < 5; i++) full = full || rf.M(i, 0) != 0;
      adapted += full;
      expectAgreementAround(m, rf, rng, zeros, positives);
    }
  EXPECT_GT(adapted, 10);
  EXPECT_GT(zeros, 100);
  EXPECT_GT(positives, 100);
}

// Predictions of the whole model, blended and winner-take-all, inside and far
// outside the training range.
TEST_F(LwprTrainedFactor, PredictionsAgreeWithTheLiteralForm) {
  LwprModel& m = trained();
  std::vector<arr> x, y;
  smoothSamples(5, 200, 8, x, y);
  for (size_t k = 0; k < 50; k++) x[k] = x[k] * 10.0;
  int answered = 0, silent = 0;
  for (bool blend : {true, false}) {
    m.blend = blend;
    for (const arr& input : x) {
      arr fast, literal;
      m.predict(input, fast);
      LwprLiteral::predict(m, input, literal);
      EXPECT_LE(relativeDifference(fast, literal), 1e-9);
      for (uint32_t o = 0; o < 2; o++) (literal(o) == 0 ? silent : answered)++;
    }
  }
  m.blend = true;
  EXPECT_GT(answered, 400);
  EXPECT_GT(silent, 10);  // inputs that no field reaches
}

// A short training run from scratch leaves the same fields and predictions in
// both forms. The metrics agree to 1e-9; the predictions to 1e-7 only: the first
// update of a field meets a residual y - meanOutput that is 0 up to rounding, so
// the first direction of its regression comes from that rounding and differs
// between the forms until the field has forgotten it (about 1e-8 after 400
// samples here, 4e-10 after 3000).
TEST_F(LwprFactor, TrainingRunsAgree) {
  LwprModel fast(configured()), literal(configured());
  twoOutputs(fast);
  twoOutputs(literal);
  std::vector<arr> x, y;
  smoothSamples(4, 600, 6, x, y);
  for (size_t k = 0; k < x.size(); k++) {
    fast.learn(x[k], y[k]);
    LwprLiteral::learn(literal, x[k], y[k]);
  }
  for (uint32_t o = 0; o < 2; o++) {
    ASSERT_EQ(fast.rfCount(o), literal.rfCount(o));
    for (uint32_t k = 0; k < fast.rfCount(o); k++)
      EXPECT_LE(relativeDifference(fast.rfs(o)(k).M, literal.rfs(o)(k).M), 1e-9);
  }
  EXPECT_GT(fast.rfCount(0), 5u);
  // the model predicts from the literal training, the literal form from the model's
  for (size_t k = 0; k < x.size(); k += 5) {
    arr a, b;
    LwprLiteral::predict(fast, x[k], a);
    literal.predict(x[k], b);
    EXPECT_LE(relativeDifference(a, b), 1e-7);
  }
}

// A receptive field of activation 0 changes no prediction, blended or not.
TEST_F(LwprFactor, FieldsOfActivationZeroAddNothing) {
  for (bool literal : {false, true})
    for (bool blend : {true, false}) {
      LwprModel m(configured());
      dimension(m, 1, 1);
      m.blend = blend;
      auto predict = [&](const arr& x, arr& y) {
        if (literal)
          LwprLiteral::predict(m, x, y);
        else
          m.predict(x, y);
      };
      Lmodel far = field(m, vec({15}), mat(1, 1, {1}));  // distance 225 from 0
      far.trustworthy = true;
      far.beta(0) = 9;
      m.rfs(0).append(far);
      arr y;
      predict(vec({0}), y);
      EXPECT_EQ(y(0), 0);
      Lmodel near = field(m, vec({1}), mat(1, 1, {1}));
      near.trustworthy = true;
      near.beta(0) = 2;
      m.rfs(0).append(near);
      predict(vec({0}), y);
      EXPECT_EQ(y(0), 2);
    }
}
