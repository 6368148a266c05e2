// Settings the run driver reads itself, as plain structs with their tables.
#pragma once

#include <string>
#include <tuple>

#include "control/control_settings.h"
#include "src/std/setting_table.h"
#include "urdf/urdf_robot.h"

namespace QV {

// The robot description file and, for a URDF robot, where its meshes are looked for.
struct RobotSettings {
  std::string dcgF;
  std::string urdf_package_path;  // URDF robots only
};

// The robot settings.
inline const auto& robotSettingsTable() {
  using S = RobotSettings;
  static const auto table = std::make_tuple(
      setting(&S::dcgF, "dcgF", "arm3", "robot description file (a name ending in .urdf is read as URDF)"),
      setting(&S::urdf_package_path, "urdf_package_path", "",
              "URDF robots: colon-separated folders where package:// meshes are looked for")
          .onlyWhen(+[](const S& s) { return isUrdfName(s.dcgF); }));
  return table;
}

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

// The movie's compressor, read with the first frame.
struct MovieSettings {
  std::string movie_codec;
};

// The movie settings.
inline const auto& movieSettingsTable() {
  static const auto table = std::make_tuple(
      setting(&MovieSettings::movie_codec, "movie_codec", "raw", "compressor of the movie: raw or mjpeg"));
  return table;
}

}  // namespace QV
