// Settings the run driver reads itself, as plain structs with their tables.
#pragma once

#include <tuple>

#include "control/control_settings.h"
#include "src/std/setting_table.h"

namespace QV {

// The filter on the accelerations the samples carry.
struct SampleSettings {
  double acceleration_filter;
};

// The sample settings, read once the model is made.
inline const auto& sampleSettingsTable() {
  static const auto table = std::make_tuple(
      setting(&SampleSettings::acceleration_filter, "acceleration_filter", 0.0,
              "time constant in seconds of a low-pass on the acceleration the samples carry; 0: the "
              "finite difference")
          .rule(timeConstant, "must not be negative"));
  return table;
}

}  // namespace QV
