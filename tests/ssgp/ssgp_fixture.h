// Shared helpers of the sparse-spectrum tests: seeded samples of a smooth map,
// models of a few features, and the batch ridge solution written out plainly.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "../std/test_support.h"
#include "src/ssgp/ssgp.h"

namespace SsgpTest {

// Samples of y_o = sin(x_0 + o) cos(x_1) + 0.1 x_2 o with inputs uniform in [-2, 2]^n.
struct Samples {
  QV::arr x, y;  // rows of n inputs and m targets
  Samples(uint32_t count, uint32_t n, uint32_t m, unsigned seed) : x(count, n), y(count, m) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-2, 2);
    for (uint32_t k = 0; k < count; k++) {
      for (uint32_t j = 0; j < n; j++) x(k, j) = u(rng);
      for (uint32_t o = 0; o < m; o++)
        y(k, o) = std::sin(x(k, 0) + o) * std::cos(x(k, 1 % n)) + 0.1 * x(k, 2 % n) * o;
    }
  }
};

// A model of n inputs, m outputs and D features with one length scale for all inputs.
inline SparseSpectrumGp model(uint32_t n, uint32_t m, uint32_t D, double scale = 1.5,
                              double noise = 1e-2, uint64_t seed = 7, double forgetting = 1) {
  SparseSpectrumGp gp;
  QV::arr scales(1);
  scales(0) = scale;
  gp.init(n, m, D, scales, noise, seed, forgetting);
  return gp;
}

// The lower factor L of the symmetric positive definite A = L L' by the textbook Cholesky:
// L_jj = sqrt(A_jj - sum_k L_jk^2), L_ij = (A_ij - sum_k L_ik L_jk) / L_jj.
inline QV::arr choleskyFactor(const QV::arr& A) {
  uint32_t D = A.d0();
  QV::arr L(D, D);
  L.fill(0);
  for (uint32_t j = 0; j < D; j++) {
    double s = A(j, j);
    for (uint32_t k = 0; k < j; k++) s -= L(j, k) * L(j, k);
    L(j, j) = std::sqrt(s);
    for (uint32_t i = j + 1; i < D; i++) {
      double t = A(i, j);
      for (uint32_t k = 0; k < j; k++) t -= L(i, k) * L(j, k);
      L(i, j) = t / L(j, j);
    }
  }
  return L;
}

// Solves L L' w = b (b: D x m) by the two triangular solves L u = b and L' w = u.
inline QV::arr factorSolve(const QV::arr& L, const QV::arr& b, QV::arr& u) {
  uint32_t D = L.d0(), m = b.d1();
  QV::arr w(D, m);
  u.resize(D, m);
  for (uint32_t o = 0; o < m; o++) {
    for (uint32_t i = 0; i < D; i++) {
      double t = b(i, o);
      for (uint32_t k = 0; k < i; k++) t -= L(i, k) * u(k, o);
      u(i, o) = t / L(i, i);
    }
    for (uint32_t i = D; i-- > 0;) {
      double t = u(i, o);
      for (uint32_t k = i + 1; k < D; k++) t -= L(k, i) * w(k, o);
      w(i, o) = t / L(i, i);
    }
  }
  return w;
}

// The Frobenius norm of a - b relative to that of a.
inline double relativeError(const QV::arr& a, const QV::arr& b) {
  EXPECT_EQ(a.N(), b.N());
  double d = 0, s = 0;
  for (uint32_t i = 0; i < a.N() && i < b.N(); i++) {
    d += (a.elements[i] - b.elements[i]) * (a.elements[i] - b.elements[i]);
    s += a.elements[i] * a.elements[i];
  }
  return std::sqrt(d / s);
}

}  // namespace SsgpTest
