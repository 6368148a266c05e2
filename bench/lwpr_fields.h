// A receptive field in the middle of its adaptation, for the metric tests and the
// metric benchmark.
#pragma once

#include <cmath>
#include <random>

#include "array/array_math.h"
#include "src/lwpr/lwpr.h"

namespace LwprFields {

// A receptive field of n inputs early in its life, so that one update moves it
// markedly: a full metric factor, ready projections, small weight sums, non-zero
// traces and learning rates around 0.3.
inline Lmodel randomField(LwprModel& m, uint32_t n, uint32_t R, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1, 1);
  QV::arr center(n);
  for (uint32_t i = 0; i < n; i++) center(i) = u(rng);
  Lmodel rf;
  m.createFromScratch(rf, center, 0);
  while ((uint32_t)rf.R < R) m.addProjection(rf, n);

  for (uint32_t i = 0; i < n; i++)
    for (uint32_t j = 0; j < n; j++) {
      rf.M(i, j) = (i == j ? 1.5 : 0) + 0.2 * u(rng) / std::sqrt((double)n);
      rf.logLearningRates(i, j) = std::log(0.3) + u(rng);
      rf.learningRates(i, j) = std::exp(rf.logLearningRates(i, j));
      rf.metaTrace(i, j) = 0.01 * u(rng);
    }
  QV::innerProduct(rf.D, ~rf.M, rf.M);
  for (uint32_t i = 0; i < n; i++) rf.mean(i) = center(i) + 0.1 * u(rng);
  for (uint32_t r = 0; r < R; r++) {
    for (uint32_t i = 0; i < n; i++) {
      rf.projections(r)(i) = u(rng);
      rf.loadings(r)(i) = u(rng);
    }
    rf.projections(r) = rf.projections(r) / QV::norm(rf.projections(r));
    rf.scoreSquares(r) = 1 + 4 * std::fabs(u(rng));
    rf.dataCount(r) = 500;
    rf.lambda(r) = 0.999;
    rf.weightSum(r) = 2 + u(rng);
    rf.traceH(r) = 0.1 * u(rng);
    rf.traceR(r) = 0.1 * std::fabs(u(rng));
    rf.predictionErrorSums(r) = 1 + 0.3 * u(rng);
  }
  rf.fitErrorSum = 0.7;
  rf.traceE = 2;
  return rf;
}

}  // namespace LwprFields
