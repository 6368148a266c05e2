// The seeded generator, the draw of the random Fourier features and the map
// from an input to its features.
#include <cmath>

#include "src/ssgp/ssgp.h"
#include "src/ssgp/ssgp_vector.h"
#include "std/check.h"

using QV::arr;

// the next 64 bits of splitmix64: state += golden gamma, then two xor-shift-multiply rounds
uint64_t FeatureRandom::next() {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// uniform in [0, 1): the top 53 bits times 2^-53
double FeatureRandom::uniform() { return (next() >> 11) * 0x1.0p-53; }

// standard normal: sqrt(-2 log u1) cos(2 pi u2), u1 in (0, 1]
double FeatureRandom::gaussian() {
  double u1 = 1.0 - uniform();
  double u2 = uniform();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

// Sets dimensions and settings, draws the features and empties the model.
void SparseSpectrumGp::init(uint32_t n, uint32_t m, uint32_t D, const arr& scales, double lambda,
                            uint64_t seedValue, double f) {
  QV_CHECK(n > 0 && m > 0, "sparse-spectrum model needs inputs and outputs, not " << n << " and "
                                                                                  << m);
  QV_CHECK(D > 0 && D <= maxFeatures, "setting `ssgp_features' must be from 1 to " << maxFeatures
                                                                                  << ", not " << D);
  QV_CHECK(lambda > 0 && std::isfinite(lambda), "setting `ssgp_noise' must be positive, not "
                                                    << lambda);
  QV_CHECK(f > 0 && f <= 1, "setting `ssgp_forgetting' must be in (0, 1], not " << f);
  QV_CHECK(scales.N() == 1 || scales.N() == n, "setting `ssgp_length_scales' needs 1 or "
                                                   << n << " values, not " << scales.N());
  inDim = n;
  outDim = m;
  featureCount = D;
  noise = lambda;
  seed = seedValue;
  forgetting = f;
  lengthScales.resize(n);
  for (uint32_t j = 0; j < n; j++) {
    lengthScales(j) = scales.N() == 1 ? scales(0) : scales(j);
    QV_CHECK(lengthScales(j) > 0 && std::isfinite(lengthScales(j)),
             "setting `ssgp_length_scales': length scale " << j << " must be positive, not "
                                                           << lengthScales(j));
  }
  if (normalization.N() != n) {
    normalization.resize(n);
    normalization.fill(1);
  }
  drawFeatures();

  // the empty model: R = sqrt(lambda) I, z = 0
  factor.resize(D, D);
  factor.fill(0);
  for (uint32_t i = 0; i < D; i++) factor(i, i) = std::sqrt(noise);
  projectedTargets.resize(D, m);
  projectedTargets.fill(0);
  residualSums.resize(m);
  residualSums.fill(0);
  sampleWeight = 0;
  sampleCount = 0;
  weights.resize(D, m);
  weights.fill(0);
  weightsCurrent = true;

  scratch.input.resize(n);
  scratch.features.resize(D);
  scratch.solved.resize(D);
  scratch.cosines.resize(D);
  scratch.sines.resize(D);
  scratch.target.resize(m);
  scratch.output.resize(m);
}

// Draws the frequencies (row i ~ N(0, diag(1 / l^2))) and phases (~ U[0, 2 pi)) from the seed.
void SparseSpectrumGp::drawFeatures() {
  FeatureRandom random(seed);
  frequencies.resize(featureCount, inDim);
  phases.resize(featureCount);
  for (uint32_t i = 0; i < featureCount; i++) {
    for (uint32_t j = 0; j < inDim; j++) frequencies(i, j) = random.gaussian() / lengthScales(j);
    phases(i) = 2.0 * M_PI * random.uniform();
  }
}

// phi_i = sqrt(2 / D) cos(omega_i' u + b_i), u = x / normalization: every argument first (each
// sum taken left to right), then the cosines of all of them in one vector pass
void SparseSpectrumGp::featureMap(arr& phi, const double* x) {
  double* u = scratch.input.elements;
  for (uint32_t j = 0; j < inDim; j++) u[j] = x[j] / normalization.elements[j];
  SsgpVector::featureArguments(phi.elements, frequencies.elements, phases.elements, u, inDim,
                               featureCount);
  SsgpVector::scaledCosine(phi.elements, phi.elements, std::sqrt(2.0 / featureCount),
                           featureCount);
}
