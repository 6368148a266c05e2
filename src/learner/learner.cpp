// The two learners behind the interface, and the choice between them.
#include "src/learner/learner.h"

#include <cmath>

#include "std/check.h"
#include "std/parameter.h"

namespace QV {

// LWPR's variance takes a divided input: divide first, as its prediction does.
double LwprLearner::predictionVariance(const arr& x, uint32_t o) {
  return model.predictionVariance(model.normalizeInput(x), o);
}

// Reads the settings and draws the features of a model of n inputs and m outputs (none with
// n = 0: a model file will be loaded).
SsgpLearner::SsgpLearner(uint32_t n, uint32_t m) {
  arr defaultScales(1);
  defaultScales(0) = 1;
  uint32_t features = Parameter<unsigned int>("ssgp_features", 500)();
  arr scales = Parameter<arr>("ssgp_length_scales", defaultScales)();
  double noise = Parameter<double>("ssgp_noise", 1e-4)();
  long seed = Parameter<long>("ssgp_seed", 1)();
  forgetting = Parameter<double>("ssgp_forgetting", 1)();
  // a value outside its range is a mistake in the settings (status 2)
  if (seed < 0) QV_USAGE_HALT("setting `ssgp_seed' must not be negative, not " << seed);
  if (features < 1 || features > SparseSpectrumGp::maxFeatures)
    QV_USAGE_HALT("setting `ssgp_features' must be from 1 to " << SparseSpectrumGp::maxFeatures
                                                                << ", not " << features);
  if (!(noise > 0 && std::isfinite(noise)))
    QV_USAGE_HALT("setting `ssgp_noise' must be positive, not " << noise);
  if (!(forgetting > 0 && forgetting <= 1))
    QV_USAGE_HALT("setting `ssgp_forgetting' must be in (0, 1], not " << forgetting);
  for (uint32_t j = 0; j < scales.N(); j++)
    if (!(scales(j) > 0 && std::isfinite(scales(j))))
      QV_USAGE_HALT("setting `ssgp_length_scales': length scale " << j << " must be positive, not "
                                                                   << scales(j));
  if (n == 0) return;
  if (scales.N() != 1 && scales.N() != n)
    QV_USAGE_HALT("setting `ssgp_length_scales' needs 1 or " << n << " values, not " << scales.N());
  // the input divisors of `norm' with `useNorm', as LWPR reads them
  if (Parameter<bool>("useNorm", false)()) {
    arr divisors = Parameter<arr>("norm")();
    if (divisors.N() != n)
      QV_USAGE_HALT("setting `norm' needs " << n << " values, not " << divisors.N());
    setNormalization(divisors);
  }
  model.init(n, m, features, scales, noise, (uint64_t)seed, forgetting);
}

// The divisors of the inputs the features read; set before the first sample.
void SsgpLearner::setNormalization(const arr& divisors) {
  QV_CHECK(divisors.N() == model.inDim || model.inDim == 0, "sparse-spectrum model of " << model.inDim
                                                                   << " inputs given "
                                                                   << divisors.N()
                                                                   << " input divisors");
  for (uint32_t j = 0; j < divisors.N(); j++)
    QV_CHECK(divisors(j) != 0, "input divisor " << j << " is zero");
  model.normalization = divisors;
}

// Reads a saved model (its dimensions replace these); to learn on (not keepStoredSettings)
// it takes the current forgetting.
void SsgpLearner::load(const char* filename, bool keepStoredSettings) {
  model.load(filename);
  if (!keepStoredSettings) model.forgetting = forgetting;
}

// The learner the setting `learner' names for n inputs and m outputs (0, 0: to be loaded).
std::unique_ptr<Learner> makeLearner(uint32_t n, uint32_t m) {
  std::string name = Parameter<std::string>("learner", "lwpr")();
  if (name == "lwpr") return std::make_unique<LwprLearner>();
  if (name == "ssgp") return std::make_unique<SsgpLearner>(n, m);
  QV_USAGE_HALT("setting `learner' must be lwpr or ssgp, not `" << name << "'");
}

}  // namespace QV
