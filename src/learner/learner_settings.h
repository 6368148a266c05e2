// The settings of the learner choice and of the sparse-spectrum GP as plain structs,
// with their tables; the LWPR model's are in src/lwpr/lwpr_settings.h.
#pragma once

#include <cmath>
#include <string>
#include <tuple>

#include "array/array.h"
#include "src/lwpr/lwpr_settings.h"
#include "src/ssgp/ssgp.h"
#include "src/std/setting_table.h"

namespace QV {

struct SsgpSettings {
  unsigned int features;
  arr lengthScales;
  double noise;
  long seed;
  double forgetting;
  // the input divisors, as LWPR reads them (read only for a model of known width)
  bool useNorm;
  arr norm;
};

// A one-element array of 1: one length scale for every input.
inline arr unitLengthScale() {
  arr one(1);
  one(0) = 1;
  return one;
}

// The sparse-spectrum GP's own settings, in the order they are read.
inline const auto& ssgpSettingsTable() {
  static_assert(SparseSpectrumGp::maxFeatures == 10000, "the rule of ssgp_features names the bound");
  using S = SsgpSettings;
  static const auto table = std::make_tuple(
      setting(&S::features, "ssgp_features", 500, "D, the number of random Fourier features (1 to 10000)")
          .rule(+[](const unsigned int& d) { return d >= 1 && d <= SparseSpectrumGp::maxFeatures; },
                "must be from 1 to 10000"),
      setting(&S::lengthScales, "ssgp_length_scales", unitLengthScale(),
              "RBF length scale of every input, in the units of the divided inputs"),
      setting(&S::noise, "ssgp_noise", 1e-4, "the noise-to-prior ratio: the ridge solution of lambda I + Phi'Phi")
          .shownAs("1e-4")
          .rule(+[](const double& x) { return x > 0 && std::isfinite(x); }, "must be positive"),
      setting(&S::seed, "ssgp_seed", 1L, "seed of the feature draw")
          .rule(+[](const long& s) { return s >= 0; }, "must not be negative"),
      setting(&S::forgetting, "ssgp_forgetting", 1.0, "forgetting factor of the sums in (0, 1] (1: none)")
          .rule(+[](const double& x) { return x > 0 && x <= 1; }, "must be in (0, 1]"));
  return table;
}

// The sparse-spectrum GP's input divisors, read once the model's width is known.
inline const auto& ssgpDivisorTable() {
  static const auto table = std::make_tuple(useNormSetting<SsgpSettings>(), normSetting<SsgpSettings>());
  return table;
}

// The sparse-spectrum GP's settings at their defaults.
inline SsgpSettings ssgpDefaults() {
  SsgpSettings s = defaultSettings<SsgpSettings>(ssgpSettingsTable());
  takeDefaults(s, ssgpDivisorTable());
  return s;
}

// The learner a run learns, with the settings of either.
struct LearnerSettings {
  std::string learner;
  LwprSettings lwpr;
  SsgpSettings ssgp;
};

// The choice of the learner.
inline const auto& learnerChoiceTable() {
  static const auto table = std::make_tuple(
      setting(&LearnerSettings::learner, "learner", "lwpr",
              "the model the run learns and the controllers use: lwpr or ssgp")
          .rule(+[](const std::string& l) { return l == "lwpr" || l == "ssgp"; }, "must be lwpr or ssgp"));
  return table;
}

}  // namespace QV
