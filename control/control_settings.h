// The settings of the trajectory generator and of the controller as plain structs,
// with their tables: tag, default, meaning and rules of every member, in the order
// they are read.
#pragma once

#include <cmath>
#include <tuple>

#include "array/array.h"
#include "src/std/setting_table.h"

namespace QV {

struct TrajectorySettings {
  double step;
  // read and logged, no effect on the waves
  Array<double> freq_center, joint_limits, strict_joint_limits, gap_center_shifts;
  double iteration_length;
  Array<double> no_of_cycles, shift_amplitude, shift_cycles;
  Array<double> center_steps;  // no effect
  Array<double> amplitude;
  Array<double> freq_amplitude;   // no effect
  Array<double> shift_direction;  // no effect: the second wave always enters with factor 1
  Array<double> phase_direction;
  double freq_freq, max_shift, shift_freq;  // no effect
};

// The waves divide by the period base: a positive number of seconds.
inline bool positivePeriod(const double& t) { return t > 0 && std::isfinite(t); }

// The generator's settings, in the order they are read.
inline const auto& trajectorySettingsTable() {
  using S = TrajectorySettings;
  static const auto table = std::make_tuple(
      setting(&S::step, "step", 0.01, "time per advance"),
      required(&S::freq_center, "freq_center", "read and logged, no effect").perJointValues(),
      required(&S::joint_limits, "joint_limits", "read and logged, no effect").perJointValues(),
      required(&S::strict_joint_limits, "strict_joint_limits", "read and logged, no effect").perJointValues(),
      required(&S::gap_center_shifts, "gap_center_shifts", "read and logged, no effect").perJointValues(),
      required(&S::iteration_length, "iteration_length", "period base T in seconds")
          .rule(positivePeriod, "must be a positive period in seconds"),
      required(&S::no_of_cycles, "no_of_cycles", "cycles of the main wave per iteration").perJointValues(),
      required(&S::shift_amplitude, "shift_amplitude", "amplitude of the second wave").perJointValues(),
      required(&S::shift_cycles, "shift_cycles", "cycles of the second wave per iteration").perJointValues(),
      required(&S::center_steps, "center_steps", "read and logged, no effect").perJointValues(),
      required(&S::amplitude, "amplitude", "amplitude of the main wave").perJointValues(),
      required(&S::freq_amplitude, "freq_amplitude", "read and logged, no effect").perJointValues(),
      required(&S::shift_direction, "shift_direction",
               "read and logged; the second wave always enters with factor 1")
          .perJointValues(),
      required(&S::phase_direction, "phase_direction", "factor (and sign) of the main wave").perJointValues(),
      setting(&S::freq_freq, "freq_freq", 0.02, "read and logged, no effect"),
      setting(&S::max_shift, "max_shift", 6.0, "read and logged, no effect"),
      setting(&S::shift_freq, "shift_freq", 2.0, "read and logged, no effect"));
  return table;
}

// A filter's time constant: seconds, not negative.
inline bool timeConstant(const double& t) { return t >= 0 && std::isfinite(t); }

struct ControllerSettings {
  double model_torque_filter;
  double anneal_gain_factor;
  Array<double> gains_p, gains_i, gains_d;
  Array<double> lower_gains_p, lower_gains_i, lower_gains_d;
  bool record_gain_file;
  unsigned int model_ramp_steps;
};

// The controller's settings, in the order they are read.
inline const auto& controllerSettingsTable() {
  using S = ControllerSettings;
  static const auto table = std::make_tuple(
      setting(&S::model_torque_filter, "model_torque_filter", 0.0,
              "time constant in seconds of a low-pass on the model torque of composite control; 0: "
              "the model's torque as it is")
          .rule(timeConstant, "must not be negative"),
      required(&S::anneal_gain_factor, "anneal_gain_factor",
               "each annealing: gain := (gain - lower) factor + lower"),
      required(&S::gains_p, "gains_p", "P gain per joint").perJointValues(),
      required(&S::gains_i, "gains_i", "I gain per joint (recorded and annealed only)").perJointValues(),
      required(&S::gains_d, "gains_d", "D gain per joint").perJointValues(),
      required(&S::lower_gains_p, "lower_gains_p", "the P gains annealing moves towards").perJointValues(),
      required(&S::lower_gains_i, "lower_gains_i", "the I gains annealing moves towards").perJointValues(),
      required(&S::lower_gains_d, "lower_gains_d", "the D gains annealing moves towards").perJointValues(),
      setting(&S::record_gain_file, "record_gain_file", false,
              "write the gains to gains at start and after every annealing"),
      setting(&S::model_ramp_steps, "model_ramp_steps", 0,
              "composite control blends the model torque in over this many steps after the switch; "
              "0: at once"));
  return table;
}

}  // namespace QV
