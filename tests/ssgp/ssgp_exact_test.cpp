// The online model against the batch ridge solution on the same features, and
// the rank-one update's factor against the matrix it factors.
#include <cmath>

#include "ssgp_fixture.h"

using namespace SsgpTest;
using QV::arr;

// Weights after k samples equal the ridge solution of A = f^k lambda I + sum_i f^(k-i) phi_i phi_i'
// with the prior's discounted part lambda (1 - f^K) I added back after every K-th sample (K the
// fewest samples with f^K <= 1/2), b = sum_i f^(k-i) phi_i y_i', to 1e-9 relative, by the cached
// back substitution and by the literal two triangular solves R' u = b, R w = u on the model's
// factor; the residual sums and z'z add up to the discounted y'y.
TEST(SsgpExact, WeightsEqualBatchRidge) {
  struct Case {
    uint32_t k, D;
    double noise, forgetting;
  } cases[] = {{1, 30, 1e-2, 1},     {10, 30, 1e-2, 1},      {1000, 60, 1e-2, 1},
               {1000, 60, 1e-4, 1},  {10, 30, 1e-2, 0.9},    {1000, 60, 1e-3, 0.999},
               {2000, 30, 1e-2, 0.1}, {700, 40, 1e-3, 0.95}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << " D " << c.D << " noise " << c.noise
                                    << " forgetting " << c.forgetting);
    const uint32_t n = 3, m = 2, D = c.D;
    SparseSpectrumGp gp = model(n, m, D, 1.5, c.noise, 11, c.forgetting);
    Samples s(c.k, n, m, 5);
    gp.learn(s.x, s.y);
    ASSERT_EQ(gp.sampleCount, c.k);

    // the batch normal equations, accumulated in sample order with the forgetting
    arr A(D, D), b(D, m), phi(D), yy(m);
    A.fill(0);
    b.fill(0);
    yy.fill(0);
    uint32_t K = 1;
    while (c.forgetting < 1 && std::pow(c.forgetting, K) > 0.5) K++;
    for (uint32_t i = 0; i < D; i++) A(i, i) = c.noise;
    for (uint32_t k = 0; k < c.k; k++) {
      gp.featureMap(phi, &s.x(k, 0));
      for (uint32_t i = 0; i < D; i++) {
        for (uint32_t j = 0; j < D; j++) A(i, j) = c.forgetting * A(i, j) + phi(i) * phi(j);
        for (uint32_t o = 0; o < m; o++) b(i, o) = c.forgetting * b(i, o) + phi(i) * s.y(k, o);
      }
      for (uint32_t o = 0; o < m; o++) yy(o) = c.forgetting * yy(o) + s.y(k, o) * s.y(k, o);
      if (c.forgetting < 1 && (k + 1) % K == 0)
        for (uint32_t i = 0; i < D; i++) A(i, i) += c.noise * (1 - std::pow(c.forgetting, K));
    }
    if (c.forgetting < 1) EXPECT_EQ(gp.priorPeriod(), K);
    for (uint32_t o = 0; o < m; o++) {
      double zz = 0;
      for (uint32_t i = 0; i < D; i++) zz += gp.projectedTargets(i, o) * gp.projectedTargets(i, o);
      EXPECT_NEAR(gp.residualSums(o) + zz, yy(o), 1e-9 * yy(o));
    }
    arr u, batch = factorSolve(choleskyFactor(A), b, u);

    gp.computeWeights();
    EXPECT_LT(relativeError(batch, gp.weights), 1e-9);

    // the literal form on the model's factor, L = R': R' u = b, then R w = u
    arr Rt(D, D);
    for (uint32_t i = 0; i < D; i++)
      for (uint32_t j = 0; j < D; j++) Rt(i, j) = gp.factor(j, i);
    arr w = factorSolve(Rt, b, u);
    EXPECT_LT(relativeError(batch, w), 1e-9);
    EXPECT_LT(relativeError(u, gp.projectedTargets), 1e-9);  // z = R^-T b
  }
}

// A single prediction with stale weights ((R^-T phi)' z) equals phi' w with fresh weights.
TEST(SsgpExact, StaleAndFreshPredictionsAgree) {
  SparseSpectrumGp gp = model(3, 2, 80);
  Samples train(300, 3, 2, 1), test(20, 3, 2, 2);
  gp.learn(train.x, train.y);
  arr x(3), stale(2), fresh(2);
  for (uint32_t k = 0; k < test.x.d0(); k++) {
    for (uint32_t j = 0; j < 3; j++) x(j) = test.x(k, j);
    gp.weightsCurrent = false;
    gp.predict(x, stale);
    gp.computeWeights();
    gp.predict(x, fresh);
    for (uint32_t o = 0; o < 2; o++) EXPECT_NEAR(stale(o), fresh(o), 1e-12 * (1 + std::fabs(fresh(o))));
  }
}

// Over 100 000 updates |R'R - A|_F stays at rounding level relative to |A|_F, A accumulated
// in long double, checked after every tenfold more samples.
TEST(SsgpExact, FactorResidualStaysAtRoundingLevel) {
  const uint32_t n = 4, m = 1, D = 12;
  SparseSpectrumGp gp = model(n, m, D, 1.0, 1e-3);
  std::vector<long double> A(D * D, 0.0L);
  for (uint32_t i = 0; i < D; i++) A[i * D + i] = 1e-3L;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-2, 2);
  arr x(n), y(m), phi(D);
  uint32_t next = 10;
  for (uint32_t k = 1; k <= 100000; k++) {
    for (uint32_t j = 0; j < n; j++) x(j) = u(rng);
    y(0) = std::sin(x(0));
    gp.featureMap(phi, x.elements);
    for (uint32_t i = 0; i < D; i++)
      for (uint32_t j = 0; j < D; j++) A[i * D + j] += (long double)phi(i) * phi(j);
    gp.learn(x, y);
    if (k != next) continue;
    next *= 10;
    long double diff = 0, norm = 0;
    for (uint32_t i = 0; i < D; i++)
      for (uint32_t j = 0; j < D; j++) {
        long double rr = 0;
        for (uint32_t l = 0; l <= std::min(i, j); l++)
          rr += (long double)gp.factor(l, i) * gp.factor(l, j);
        diff += (rr - A[i * D + j]) * (rr - A[i * D + j]);
        norm += A[i * D + j] * A[i * D + j];
      }
    double relative = (double)std::sqrt(diff / norm);
    SCOPED_TRACE(testing::Message() << "after " << k << " updates");
    EXPECT_LT(relative, 1e-13);
    for (uint32_t i = 0; i < D; i++)
      for (uint32_t j = 0; j < i; j++) ASSERT_EQ(gp.factor(i, j), 0.0);  // upper triangular
  }
}
