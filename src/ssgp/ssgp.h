// Incremental sparse-spectrum Gaussian process regression: D random Fourier
// features of an RBF kernel with one length scale per input, and on them a
// Bayesian linear model per output. All outputs share the upper Cholesky
// factor R of A = noise I + sum_k phi_k phi_k', updated by one rank-one
// update per sample, O(D^2) whatever the input dimension.
//
// The rotations of the update also carry z = R^-T b with b = sum_k phi_k y_k
// (one column per output), so that the weights are one back substitution
// away, w = R^-1 z, and a prediction at phi is phi' w = (R^-T phi)' z.
#pragma once

#include <cstdint>
#include <ostream>

#include "array/array.h"
#include "array/array_math.h"

// A seeded generator of its own (splitmix64), so that a seed draws the same
// features on every platform and library version.
class FeatureRandom {
 public:
  explicit FeatureRandom(uint64_t seed) : state(seed) {}
  uint64_t next();        // the next 64 random bits
  double uniform();       // uniform in [0, 1), 53 bits
  double gaussian();      // standard normal (Box-Muller, one value per call)

 private:
  uint64_t state;
};

class SparseSpectrumGp {
 public:
  static constexpr uint32_t maxFeatures = 10000;  // the factor alone then takes 800 MB

  // settings
  uint32_t inDim = 0, outDim = 0;
  uint32_t featureCount = 0;      // D
  double noise = 1e-2;            // lambda: the ridge noise I + prior ratio of A
  double forgetting = 1;          // A := f A + phi phi', b := f b + phi y; 1: no forgetting
  uint64_t seed = 1;              // seed of the feature draw
  QV::arr lengthScales;           // RBF length scale of every (divided) input (n)
  QV::arr normalization;          // input divisors (n), 1 by default

  // features: phi_i(x) = sqrt(2 / D) cos(frequencies_i' (x / normalization) + phases_i)
  QV::arr frequencies;            // D x n, row i drawn from N(0, diag(1 / lengthScales^2))
  QV::arr phases;                 // D, uniform in [0, 2 pi)

  // the linear model
  QV::arr factor;                 // R, D x D upper triangular (the lower part stays 0)
  QV::arr projectedTargets;       // z = R^-T b, D x m
  QV::arr residualSums;           // forgetting sums of the squared rotated residuals (m)
  double sampleWeight = 0;        // forgetting count of the samples
  uint64_t sampleCount = 0;       // samples learned
  QV::arr weights;                // w = R^-1 z, D x m, valid while weightsCurrent
  bool weightsCurrent = false;

  // reusable storage of learning and prediction, sized by init
  struct Scratch {
    QV::arr input;                // divided input (n)
    QV::arr features;             // phi (D), rotated to zero by the update
    QV::arr solved;               // R^-T phi (D)
    QV::arr cosines, sines;       // the update's rotations (D each)
    QV::arr target;               // the sample's targets (m), rotated into residuals
    QV::arr output;               // one row of predictions (m)
  } scratch;

  // Sets dimensions and settings, draws the features and empties the model.
  void init(uint32_t inDim, uint32_t outDim, uint32_t featureCount, const QV::arr& lengthScales,
            double noise, uint64_t seed, double forgetting);

  // features
  void drawFeatures();
  void featureMap(QV::arr& phi, const double* x);

  // learning (one sample as a vector or 1-row matrix, or a batch of rows); samples and queries
  // must be finite
  void checkFinite(const QV::arr& x, const QV::arr* y, const char* call);
  void learn(const QV::arr& x, const QV::arr& y);
  void learnSample(const double* x, const double* y);
  void rankOneUpdate(QV::arr& phi, QV::arr& y);
  uint32_t priorPeriod() const;
  void restorePrior(double c);

  // prediction
  void computeWeights();
  void solveTransposed(QV::arr& v, const QV::arr& phi);
  void predictSample(const double* x, double* y);
  void predict(const QV::arr& x, QV::arr& y);
  double noiseVariance(uint32_t o);
  double predictionVariance(const QV::arr& x, uint32_t o);

  // model file and report
  bool save(const char* filename);
  void load(const char* filename);
  void report(std::ostream& os);
};
