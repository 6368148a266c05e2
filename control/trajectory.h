// The periodic trajectory generator: desired joint positions as the sum of two
// sine waves per joint whose frequencies are counted in cycles per iteration.
#pragma once

#include "array/array.h"
#include "control/control_settings.h"

namespace QV {

class TrajectoryGenerator {
 public:
  unsigned jointCount;
  int stepCounter = 0;
  double time = 0;
  double step;
  Array<double> output;
  double iteration_length;
  Array<double> amplitude;
  Array<double> no_of_cycles;
  Array<double> phase_direction;
  Array<double> shift_amplitude;
  Array<double> shift_cycles;
  Array<double> shiftFactor;

  // Takes the settings (per-joint arrays of n values); the output starts at zero.
  TrajectoryGenerator(unsigned n, const TrajectorySettings& settings);

  // Computes the desired positions at the current time, then advances the time.
  void advance();

  // Copies the current desired positions into out.
  void currentOutput(Array<double>& out) const;
};

// A held-out path: the generator's waves with every phase moved by `phase' radians, every
// frequency times `frequencyScale' and every amplitude times `amplitudeScale', sampled at
// `points' steps; it passes through the same workspace as the flown path, not along it.
struct HeldOutPath {
  unsigned points = 0;
  double phase = 0, frequencyScale = 1, amplitudeScale = 1;
};

// Rows k = 0 .. points-1 of inputs := (q_i, qd_i, qdd_i per joint) of the held-out path at
// t = k step, derivatives exact.
void heldOutPathInputs(const TrajectoryGenerator& g, const HeldOutPath& path, Array<double>& inputs);

}  // namespace QV
