// Learning: one sample at a time, by a rank-one update of the shared
// Cholesky factor that also rotates the targets into z = R^-T b.
#include <cmath>

#include "src/ssgp/ssgp.h"
#include "src/ssgp/ssgp_vector.h"
#include "std/check.h"

using QV::arr;

// Learns one sample (a vector or 1-row matrix of n inputs) or every row of a batch, in order.
void SparseSpectrumGp::learn(const arr& x, const arr& y) {
  QV_CHECK(featureCount > 0, "sparse-spectrum model used before init");
  uint32_t rows = x.nd() == 2 ? x.d0() : 1;
  QV_CHECK(x.N() == rows * inDim && y.N() == rows * outDim,
           "sparse-spectrum model of " << inDim << " inputs and " << outDim
                                       << " outputs given " << x.N() << " inputs and " << y.N()
                                       << " targets");
  checkFinite(x, &y, "learn");
  for (uint32_t k = 0; k < rows; k++) {
    learnSample(x.elements + k * inDim, y.elements + k * outDim);
    // targets whose squares are finite may still add up beyond the largest double
    for (uint32_t o = 0; o < outDim; o++)
      QV_CHECK(std::isfinite(residualSums(o)), "sparse-spectrum learn: the residual sum of output "
                                                   << o << " is " << residualSums(o) << " after row "
                                                   << k << " (targets too large)");
  }
}

// Halts when an input of x, its divided value, or a target of y (may be null) is not a finite
// number, naming the call, the value, its column and its row.
void SparseSpectrumGp::checkFinite(const arr& x, const arr* y, const char* call) {
  for (uint32_t i = 0; i < x.N(); i++) {
    uint32_t row = i / inDim, column = i % inDim;
    double divided = x.elements[i] / normalization.elements[column];
    QV_CHECK(std::isfinite(x.elements[i]), "sparse-spectrum " << call << ": input " << column
                                                              << " of row " << row << " is "
                                                              << x.elements[i]
                                                              << "; the model takes finite numbers only");
    QV_CHECK(std::isfinite(divided), "sparse-spectrum " << call << ": input " << column << " of row "
                                                        << row << ", " << x.elements[i]
                                                        << ", divided by its divisor "
                                                        << normalization.elements[column] << " is "
                                                        << divided);
  }
  if (!y) return;
  for (uint32_t i = 0; i < y->N(); i++) {
    double t = y->elements[i];
    QV_CHECK(std::isfinite(t), "sparse-spectrum " << call << ": target " << i % outDim << " of row "
                                                  << i / outDim << " is " << t
                                                  << "; the model takes finite numbers only");
    QV_CHECK(std::isfinite(t * t), "sparse-spectrum " << call << ": target " << i % outDim
                                                      << " of row " << i / outDim << ", " << t
                                                      << ", overflows the model's sums of squares");
  }
}

// One sample: phi := features(x), forgetting, then [R z; phi' y'] rotated back to [R' z'; 0 r'].
void SparseSpectrumGp::learnSample(const double* x, const double* y) {
  featureMap(scratch.features, x);
  for (uint32_t o = 0; o < outDim; o++) scratch.target.elements[o] = y[o];

  // forgetting: A := f A, b := f b, that is R := sqrt(f) R, z := sqrt(f) z
  if (forgetting < 1) {
    double root = std::sqrt(forgetting);
    for (uint32_t i = 0; i < featureCount; i++)
      SsgpVector::scale(factor.elements + (size_t)i * featureCount + i, root, featureCount - i);
    SsgpVector::scale(projectedTargets.elements, root, projectedTargets.N());
  }

  rankOneUpdate(scratch.features, scratch.target);

  // the rotated residual: its square is what the sample adds to y'y - z'z
  for (uint32_t o = 0; o < outDim; o++) {
    double r = scratch.target.elements[o];
    residualSums.elements[o] = forgetting * residualSums.elements[o] + r * r;
  }
  sampleWeight = forgetting * sampleWeight + 1;
  sampleCount++;
  weightsCurrent = false;

  // the forgetting discounts the prior lambda I with the samples: left alone, the directions
  // that no sample excites would decay to 0 and A would lose its definiteness (the factor's
  // diagonal underflows, the solves divide by 0). Every K samples, K the fewest with
  // f^K <= 1/2, the discounted part lambda (1 - f^K) I is restored: the prior stays within
  // [lambda / 2, lambda] whatever the run's length.
  if (forgetting < 1) {
    uint32_t K = priorPeriod();
    if (sampleCount % K == 0) restorePrior(noise * (1 - std::pow(forgetting, (double)K)));
  }
}

// K, the fewest samples after which the forgetting has halved the prior: f^K <= 1/2.
uint32_t SparseSpectrumGp::priorPeriod() const {
  double K = std::ceil(std::log(0.5) / std::log(forgetting));
  return K < 1 ? 1 : K > 1e9 ? 1000000000u : (uint32_t)K;
}

// A := R'R + c I, refactored in place: R := chol(A), z := R^-T (R_old' z), and the residual sums
// keep y'y - z'z. O(D^3), once every priorPeriod() samples.
void SparseSpectrumGp::restorePrior(double c) {
  uint32_t D = featureCount, m = outDim;
  double* R = factor.elements;
  double* z = projectedTargets.elements;

  // 1. residualSums += z'z (per output, the old z; the new z'z is taken off in step 5)
  for (uint32_t k = 0; k < (size_t)D * m; k++) residualSums.elements[k % m] += z[k] * z[k];

  // 2. b := R' z in place: b_j = sum_{k<=j} R_kj z_k, rows from the bottom (row k adds to the
  // slots j >= k only, so slot k still holds z_k when row k is reached)
  for (uint32_t k = D; k-- > 0;) {
    const double* row = R + (size_t)k * D;
    double* zk = z + (size_t)k * m;
    for (uint32_t j = k + 1; j < D; j++)
      for (uint32_t o = 0; o < m; o++) z[(size_t)j * m + o] += row[j] * zk[o];
    for (uint32_t o = 0; o < m; o++) zk[o] *= row[k];
  }

  // 3. A := R'R in place: A = sum_k r_k' r_k over the rows r_k of R, rows from the bottom; row k
  // is read for the rows below it, then becomes R_kk r_k, and the rows above add to it later
  for (uint32_t k = D; k-- > 0;) {
    double* rk = R + (size_t)k * D;
    for (uint32_t i = k + 1; i < D; i++) {
      double a = rk[i];
      if (a == 0) continue;
      double* ri = R + (size_t)i * D;
      for (uint32_t j = i; j < D; j++) ri[j] += a * rk[j];
    }
    for (uint32_t j = D; j-- > k;) rk[j] *= rk[k];
  }

  // 4. A := A + c I, and R := its upper Cholesky factor in place: R_ii = sqrt(A_ii),
  // R_ij = A_ij / R_ii, then A_kj -= R_ik R_ij for the rows k > i
  for (uint32_t i = 0; i < D; i++) R[(size_t)i * D + i] += c;
  for (uint32_t i = 0; i < D; i++) {
    double* ri = R + (size_t)i * D;
    ri[i] = std::sqrt(ri[i]);
    for (uint32_t j = i + 1; j < D; j++) ri[j] /= ri[i];
    for (uint32_t k = i + 1; k < D; k++) {
      double a = ri[k];
      if (a == 0) continue;
      double* rk = R + (size_t)k * D;
      for (uint32_t j = k; j < D; j++) rk[j] -= a * ri[j];
    }
  }

  // 5. z := R^-T b by forward substitution over the rows: z_i /= R_ii, z_j -= R_ij z_i (j > i);
  // residualSums -= z'z (the new z)
  for (uint32_t i = 0; i < D; i++) {
    const double* ri = R + (size_t)i * D;
    double* zi = z + (size_t)i * m;
    for (uint32_t o = 0; o < m; o++) {
      zi[o] /= ri[i];
      residualSums.elements[o] -= zi[o] * zi[o];
    }
    for (uint32_t j = i + 1; j < D; j++)
      for (uint32_t o = 0; o < m; o++) z[(size_t)j * m + o] -= ri[j] * zi[o];
  }
  weightsCurrent = false;
}

// R'R' = R'R + phi phi' and R'' z' = R' z + phi y' by D Givens rotations of the rows
// [R z; phi' y']; phi ends at 0 and y at the rotated residuals.
void SparseSpectrumGp::rankOneUpdate(arr& phi, arr& y) {
  uint32_t D = featureCount, m = outDim;

  // the factor's rows against phi: rotation k zeroes phi_k against R_kk, r = sqrt(R_kk^2 + phi_k^2),
  // c = R_kk / r, s = phi_k / r, and turns R_kj := c R_kj + s phi_j, phi_j := c phi_j - s R_kj
  SsgpVector::choleskyUpdate(factor.elements, D, phi.elements, scratch.cosines.elements,
                             scratch.sines.elements, D);

  // the same rotations on the targets: z_k := c z_k + s y,  y := c y - s z_k (s = 0: a row that
  // phi_k = 0 left alone)
  SsgpVector::rotateTargets(projectedTargets.elements, y.elements, scratch.cosines.elements,
                            scratch.sines.elements, D, m);
}
