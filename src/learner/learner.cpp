// The two learners behind the interface, and the choice between them.
#include "src/learner/learner.h"

#include <cmath>

#include "std/check.h"

namespace QV {

// LWPR's variance takes a divided input: divide first, as its prediction does.
double LwprLearner::predictionVariance(const arr& x, uint32_t o) {
  return model.predictionVariance(model.normalizeInput(x), o);
}

// Takes the settings and draws the features of a model of n inputs and m outputs (none with
// n = 0: a model file will be loaded).
SsgpLearner::SsgpLearner(uint32_t n, uint32_t m, const SsgpSettings& s) : forgetting(s.forgetting) {
  const arr& scales = s.lengthScales;
  for (uint32_t j = 0; j < scales.N(); j++)
    if (!(scales(j) > 0 && std::isfinite(scales(j))))
      QV_USAGE_HALT("setting `ssgp_length_scales': length scale " << j << " must be positive, not "
                                                                   << scales(j));
  if (n == 0) return;
  if (scales.N() != 1 && scales.N() != n)
    QV_USAGE_HALT("setting `ssgp_length_scales' needs 1 or " << n << " values, not " << scales.N());
  // the input divisors of `norm' with `useNorm', as LWPR reads them
  if (s.useNorm) {
    if (s.norm.N() != n) QV_USAGE_HALT("setting `norm' needs " << n << " values, not " << s.norm.N());
    setNormalization(s.norm);
  }
  model.init(n, m, s.features, scales, s.noise, (uint64_t)s.seed, forgetting);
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

// The learner the settings choose for n inputs and m outputs (0, 0: to be loaded).
std::unique_ptr<Learner> makeLearner(uint32_t n, uint32_t m, const LearnerSettings& s) {
  if (s.learner == "ssgp") return std::make_unique<SsgpLearner>(n, m, s.ssgp);
  QV_CHECK(s.learner == "lwpr", "no learner `" << s.learner << "'");
  return std::make_unique<LwprLearner>(s.lwpr);
}

}  // namespace QV
