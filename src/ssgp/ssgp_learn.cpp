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
  for (uint32_t k = 0; k < rows; k++)
    learnSample(x.elements + k * inDim, y.elements + k * outDim);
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
}

// R'R' = R'R + phi phi' and R'' z' = R' z + phi y' by D Givens rotations of the rows
// [R z; phi' y']; phi ends at 0 and y at the rotated residuals.
void SparseSpectrumGp::rankOneUpdate(arr& phi, arr& y) {
  uint32_t D = featureCount, m = outDim;
  double* p = phi.elements;
  double* t = y.elements;
  for (uint32_t k = 0; k < D; k++) {
    double* row = factor.elements + (size_t)k * D;
    double* z = projectedTargets.elements + (size_t)k * m;
    double xk = p[k];
    if (xk == 0) continue;

    // rotation that zeroes phi_k against R_kk: r = sqrt(R_kk^2 + phi_k^2), c = R_kk / r, s = phi_k / r
    double r = std::sqrt(row[k] * row[k] + xk * xk);
    double c = row[k] / r, s = xk / r;
    row[k] = r;

    // R_kj := c R_kj + s phi_j,  phi_j := c phi_j - s R_kj  (j > k)
    SsgpVector::rotate(row + k + 1, p + k + 1, c, s, D - k - 1);

    // the same rotation on the targets: z_k := c z_k + s y,  y := c y - s z_k
    for (uint32_t o = 0; o < m; o++) {
      double a = z[o], b = t[o];
      z[o] = c * a + s * b;
      t[o] = c * b - s * a;
    }
  }
}
