// The learner's blocked vector kernels against their literal one-row-at-a-time
// forms: the rank-one update of the factor, the forward solve, the features'
// arguments and the kernels on the targets, for sizes that fill whole blocks of four, leave a few rows over,
// or are smaller than one block.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "src/ssgp/ssgp_vector.h"

namespace {

const uint32_t sizes[] = {1, 3, 4, 5, 8, 13, 37, 64};

// An upper triangular D x D factor with a diagonal in [1, 2] and entries in [-1, 1] / sqrt(D)
// above it (well conditioned at every D).
std::vector<double> randomFactor(uint32_t D, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> R(D * D, 0.0);
  for (uint32_t i = 0; i < D; i++) {
    R[i * D + i] = 1.5 + 0.5 * u(rng);
    for (uint32_t j = i + 1; j < D; j++) R[i * D + j] = u(rng) / std::sqrt((double)D);
  }
  return R;
}

// Largest |a_i - b_i| / (1 + |b_i|).
double worstDifference(const std::vector<double>& a, const std::vector<double>& b) {
  double worst = 0;
  for (size_t i = 0; i < a.size(); i++)
    worst = std::max(worst, std::fabs(a[i] - b[i]) / (1 + std::fabs(b[i])));
  return worst;
}

// The update equals D Givens rotations of [R; phi'] taken one row at a time (a row whose phi_k
// is 0 when it is reached left alone), to rounding, with the rotations it reports; such rows
// (phi_i = 0 and column i of R zero above the diagonal, so that phi_i stays 0) sit inside a
// block, at a block's first row and among the last rows. R'R' = R'R + phi phi' holds as well.
TEST(SsgpVector, CholeskyUpdateEqualsRowByRowRotations) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  for (uint32_t D : sizes)
    for (int zeros = 0; zeros < 2; zeros++) {
      SCOPED_TRACE(testing::Message() << "D " << D << (zeros ? ", phi with zeros" : ""));
      std::vector<double> R = randomFactor(D, rng), phi(D);
      for (uint32_t i = 0; i < D; i++) phi[i] = u(rng);
      std::vector<bool> alone(D, false);
      if (zeros)
        for (uint32_t i : {1u, 4u, D - 1})
          if (i < D) {
            phi[i] = 0;
            for (uint32_t k = 0; k < i; k++) R[k * D + i] = 0;
            alone[i] = true;
          }

      // literal: for k = 0 ... D-1, r = sqrt(R_kk^2 + phi_k^2), c = R_kk / r, s = phi_k / r,
      // R_kj := c R_kj + s phi_j, phi_j := c phi_j - s R_kj (j > k)
      std::vector<double> literalR = R, literalPhi = phi, literalC(D, 1), literalS(D, 0);
      for (uint32_t k = 0; k < D; k++) {
        double* row = &literalR[k * D];
        if (literalPhi[k] == 0) continue;
        double r = std::sqrt(row[k] * row[k] + literalPhi[k] * literalPhi[k]);
        double c = row[k] / r, s = literalPhi[k] / r;
        row[k] = r;
        literalC[k] = c;
        literalS[k] = s;
        for (uint32_t j = k + 1; j < D; j++) {
          double a = row[j], b = literalPhi[j];
          row[j] = c * a + s * b;
          literalPhi[j] = c * b - s * a;
        }
      }

      std::vector<double> fastR = R, fastPhi = phi, cosines(D, -7), sines(D, -7);
      SsgpVector::choleskyUpdate(fastR.data(), D, fastPhi.data(), cosines.data(), sines.data(), D);
      EXPECT_LT(worstDifference(fastR, literalR), 1e-14);
      EXPECT_LT(worstDifference(cosines, literalC), 1e-15);
      EXPECT_LT(worstDifference(sines, literalS), 1e-15);
      for (uint32_t k = 0; k < D; k++) {
        if (alone[k]) {
          EXPECT_EQ(literalS[k], 0) << "row " << k;
          EXPECT_EQ(sines[k], 0) << "row " << k << " must be left alone";
          EXPECT_EQ(fastR[k * D + k], R[k * D + k]) << "row " << k << " must be left alone";
        }
        for (uint32_t j = 0; j < k; j++) ASSERT_EQ(fastR[k * D + j], 0.0);  // upper triangular
      }

      // R'R' - R'R - phi phi' = 0
      double worst = 0;
      for (uint32_t i = 0; i < D; i++)
        for (uint32_t j = 0; j < D; j++) {
          double before = phi[i] * phi[j], after = 0;
          for (uint32_t k = 0; k < D; k++) {
            before += R[k * D + i] * R[k * D + j];
            after += fastR[k * D + i] * fastR[k * D + j];
          }
          worst = std::max(worst, std::fabs(after - before) / (1 + std::fabs(before)));
        }
      EXPECT_LT(worst, 1e-13);
    }
}

// The solve equals forward substitution by rows, v_i := v_i / R_ii, v_j -= R_ij v_i (j > i), to
// rounding, on a factor whose rows are longer than D (the stride) as well; R' v returns phi.
TEST(SsgpVector, SolveTransposedEqualsForwardSubstitution) {
  std::mt19937 rng(6);
  std::uniform_real_distribution<double> u(-1, 1);
  for (uint32_t D : sizes)
    for (uint32_t pad : {0u, 3u}) {
      SCOPED_TRACE(testing::Message() << "D " << D << ", stride " << D + pad);
      uint32_t stride = D + pad;
      std::vector<double> square = randomFactor(D, rng), R(D * stride, 99.0), phi(D);
      for (uint32_t i = 0; i < D; i++)
        for (uint32_t j = 0; j < D; j++) R[i * stride + j] = square[i * D + j];
      for (uint32_t i = 0; i < D; i++) phi[i] = u(rng);

      std::vector<double> literal = phi;
      for (uint32_t i = 0; i < D; i++) {
        literal[i] /= square[i * D + i];
        for (uint32_t j = i + 1; j < D; j++) literal[j] -= square[i * D + j] * literal[i];
      }

      std::vector<double> v = phi;
      SsgpVector::solveTransposed(v.data(), R.data(), stride, D);
      EXPECT_LT(worstDifference(v, literal), 1e-14);
      std::vector<double> back(D, 0.0);
      for (uint32_t j = 0; j < D; j++)
        for (uint32_t i = 0; i <= j; i++) back[j] += square[i * D + j] * v[i];
      EXPECT_LT(worstDifference(back, phi), 1e-13);
    }
}

// The arguments equal b_i + omega_i0 u_0 + omega_i1 u_1 + ... summed left to right exactly, bit
// for bit: the kernel rounds every product and addition as the plain sum does.
TEST(SsgpVector, FeatureArgumentsEqualTheirSumExactly) {
  std::mt19937 rng(7);
  std::normal_distribution<double> g(0, 3);
  for (uint32_t n : {1u, 3u, 4u, 5u, 9u, 21u})
    for (uint32_t D : {1u, 4u, 7u, 37u}) {
      SCOPED_TRACE(testing::Message() << "n " << n << ", D " << D);
      std::vector<double> omega(D * n), b(D), u(n), res(D);
      for (double& w : omega) w = g(rng);
      for (double& p : b) p = 6.2831853 * std::fabs(g(rng));
      for (double& x : u) x = 1e3 * g(rng);
      SsgpVector::featureArguments(res.data(), omega.data(), b.data(), u.data(), n, D);
      for (uint32_t i = 0; i < D; i++) {
        double s = b[i];
        for (uint32_t j = 0; j < n; j++) s += omega[i * n + j] * u[j];
        EXPECT_EQ(res[i], s) << "feature " << i;
      }
    }
}

// The product v' Z and the targets' rotations equal their plain loops bit for bit, for output
// counts below, at and beyond one group of four; a rotation with s = 0 leaves its row alone.
TEST(SsgpVector, TargetKernelsEqualTheirLoopsExactly) {
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> u(-1, 1);
  for (uint32_t m : {1u, 3u, 4u, 7u, 9u})
    for (uint32_t D : {1u, 5u, 40u}) {
      SCOPED_TRACE(testing::Message() << "m " << m << ", D " << D);
      std::vector<double> Z(D * m), v(D), t(m), cosines(D), sines(D);
      for (double& z : Z) z = u(rng);
      for (double& x : v) x = u(rng);
      for (double& x : t) x = u(rng);
      for (uint32_t k = 0; k < D; k++) {
        double angle = 3 * u(rng);
        cosines[k] = k % 3 == 1 ? 1 : std::cos(angle);
        sines[k] = k % 3 == 1 ? 0 : std::sin(angle);
      }

      std::vector<double> y(m);
      SsgpVector::productTransposed(y.data(), v.data(), Z.data(), D, m);
      for (uint32_t o = 0; o < m; o++) {
        double sum = 0;
        for (uint32_t i = 0; i < D; i++) sum += v[i] * Z[i * m + o];
        EXPECT_EQ(y[o], sum) << "output " << o;
      }

      std::vector<double> literalZ = Z, literalT = t;
      for (uint32_t k = 0; k < D; k++) {
        if (sines[k] == 0) continue;
        for (uint32_t o = 0; o < m; o++) {
          double a = literalZ[k * m + o], b = literalT[o];
          literalZ[k * m + o] = cosines[k] * a + sines[k] * b;
          literalT[o] = cosines[k] * b - sines[k] * a;
        }
      }
      SsgpVector::rotateTargets(Z.data(), t.data(), cosines.data(), sines.data(), D, m);
      for (uint32_t i = 0; i < D * m; i++) EXPECT_EQ(Z[i], literalZ[i]) << "entry " << i;
      for (uint32_t o = 0; o < m; o++) EXPECT_EQ(t[o], literalT[o]) << "output " << o;
    }
}

}  // namespace
