// Prediction: the weights by back substitution, the mean by features and
// weights (or, while the weights are stale, by one forward substitution
// against z), and the predictive variance.
#include <cmath>

#include "src/ssgp/ssgp.h"
#include "src/ssgp/ssgp_vector.h"
#include "std/check.h"

using QV::arr;

// w = R^-1 z for every output: w_i = (z_i - sum_{j>i} R_ij w_j) / R_ii, i = D-1 ... 0
void SparseSpectrumGp::computeWeights() {
  uint32_t D = featureCount, m = outDim;
  double* acc = scratch.output.elements;
  for (uint32_t i = D; i-- > 0;) {
    const double* row = factor.elements + (size_t)i * D;
    for (uint32_t o = 0; o < m; o++) acc[o] = projectedTargets.elements[(size_t)i * m + o];
    for (uint32_t j = i + 1; j < D; j++) {
      const double* w = weights.elements + (size_t)j * m;
      for (uint32_t o = 0; o < m; o++) acc[o] -= row[j] * w[o];
    }
    for (uint32_t o = 0; o < m; o++) weights.elements[(size_t)i * m + o] = acc[o] / row[i];
  }
  weightsCurrent = true;
}

// v = R^-T phi, by rows of R: v_i := v_i / R_ii, then v_j -= R_ij v_i for j > i
void SparseSpectrumGp::solveTransposed(arr& v, const arr& phi) {
  uint32_t D = featureCount;
  for (uint32_t i = 0; i < D; i++) v.elements[i] = phi.elements[i];
  SsgpVector::solveTransposed(v.elements, factor.elements, D, D);
}

// y = phi' w, or (R^-T phi)' z while the weights are stale (one solve for all outputs)
void SparseSpectrumGp::predictSample(const double* x, double* y) {
  uint32_t D = featureCount, m = outDim;
  featureMap(scratch.features, x);
  const double* basis = scratch.features.elements;
  const double* coefficients = weights.elements;
  if (!weightsCurrent) {
    solveTransposed(scratch.solved, scratch.features);
    basis = scratch.solved.elements;
    coefficients = projectedTargets.elements;
  }
  SsgpVector::productTransposed(y, basis, coefficients, D, m);
}

// Predicts one input (a vector: m values; a 1-row matrix: 1 x m) or every row of a batch.
void SparseSpectrumGp::predict(const arr& x, arr& y) {
  QV_CHECK(featureCount > 0, "sparse-spectrum model used before init");
  uint32_t rows = x.nd() == 2 ? x.d0() : 1;
  QV_CHECK(x.N() == rows * inDim, "sparse-spectrum model of " << inDim << " inputs given "
                                                              << x.N() << " input values");
  checkFinite(x, nullptr, "predict");
  if (x.nd() == 2)
    y.resize(rows, outDim);
  else
    y.resize(outDim);
  // several rows share one back substitution; a single row takes the cheaper forward solve
  if (rows > 1 && !weightsCurrent) computeWeights();
  for (uint32_t k = 0; k < rows; k++)
    predictSample(x.elements + k * inDim, y.elements + k * outDim);
}

// sigma_o^2 = (y'y - z'z) / N: the maximum-likelihood noise of output o given the prior ratio
double SparseSpectrumGp::noiseVariance(uint32_t o) {
  QV_CHECK(o < outDim, "output " << o << " of a model of " << outDim << " outputs");
  return sampleWeight > 0 ? residualSums(o) / sampleWeight : 0;
}

// sigma_o^2 (1 + phi' A^-1 phi) = sigma_o^2 (1 + |R^-T phi|^2) at the input x (undivided)
double SparseSpectrumGp::predictionVariance(const arr& x, uint32_t o) {
  QV_CHECK(x.N() == inDim, "sparse-spectrum model of " << inDim << " inputs given " << x.N()
                                                       << " input values");
  checkFinite(x, nullptr, "variance");
  featureMap(scratch.features, x.elements);
  solveTransposed(scratch.solved, scratch.features);
  double q = 0;
  for (uint32_t i = 0; i < featureCount; i++) q += scratch.solved(i) * scratch.solved(i);
  return noiseVariance(o) * (1 + q);
}
