// The learners' settings as the program reads them: the LWPR model's, the learner
// choice and the sparse-spectrum GP's, from the parameter store through their tables.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/settings_reader.h"
#include "src/learner/learner_settings.h"

namespace QV {

// The LWPR model's settings.
inline LwprSettings readLwprSettings() {
  LwprSettings s = lwprDefaults();
  std::vector<std::string> defaulted = readSettings(s, lwprSettingsTable());
  s.initDFromDefault = std::find(defaulted.begin(), defaulted.end(), "initD") != defaulted.end();
  return s;
}

// The sparse-spectrum GP's settings for a model of n inputs (0: one to be loaded, which
// reads no input divisors).
inline SsgpSettings readSsgpSettings(uint32_t n) {
  SsgpSettings s = ssgpDefaults();
  readSettings(s, ssgpSettingsTable());
  if (n > 0) readSettings(s, ssgpDivisorTable());
  return s;
}

// The learner choice and the chosen learner's settings for a model of n inputs (0: one to
// be loaded, which reads no input divisors).
inline LearnerSettings readLearnerSettings(uint32_t n) {
  // the learner not chosen keeps its defaults
  LearnerSettings s{"", lwprDefaults(), ssgpDefaults()};
  readSettings(s, learnerChoiceTable());
  if (s.learner == "lwpr") {
    s.lwpr = readLwprSettings();
    return s;
  }
  s.ssgp = readSsgpSettings(n);
  return s;
}

}  // namespace QV
