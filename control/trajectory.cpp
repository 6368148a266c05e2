#include "control/trajectory.h"

#include <cmath>


namespace QV {

// Takes the settings (per-joint arrays of n values); the output starts at zero.
TrajectoryGenerator::TrajectoryGenerator(unsigned n, const TrajectorySettings& s)
    : jointCount(n),
      step(s.step),
      iteration_length(s.iteration_length),
      amplitude(s.amplitude),
      no_of_cycles(s.no_of_cycles),
      phase_direction(s.phase_direction),
      shift_amplitude(s.shift_amplitude),
      shift_cycles(s.shift_cycles),
      shiftFactor(s.shift_direction) {
  // the second wave always enters with factor 1, whatever shift_direction says
  shiftFactor.fill(1.0);
  output.resize(n);
  output.fill(0);
}

// output(i) = phase(i) a(i) sin(2 pi cycles(i) t / T) + 1.0 shift(i) sin(2 pi shiftCycles(i) t / T)
void TrajectoryGenerator::advance() {
  for (unsigned i = 0; i < jointCount; i++) {
    double mainWave = phase_direction(i) * amplitude(i) *
                      std::sin(no_of_cycles(i) / iteration_length * 2 * M_PI * time);
    double secondWave = 1.0 * shift_amplitude(i) *
                        std::sin(shift_cycles(i) / iteration_length * 2 * M_PI * time);
    output(i) = mainWave + secondWave;
  }
  // t := k step, k := k + 1
  time = stepCounter * step;
  stepCounter++;
}

// Copies the current desired positions into out.
void TrajectoryGenerator::currentOutput(Array<double>& out) const { out = output; }

// q_i(t) = s (p_i a_i sin(w_i t + phi) + b_i sin(v_i t + phi)),  w_i = f 2 pi cycles_i / T,
// v_i = f 2 pi shiftCycles_i / T;  qd and qdd its first and second time derivatives.
void heldOutPathInputs(const TrajectoryGenerator& g, const HeldOutPath& path, Array<double>& inputs) {
  uint32_t n = g.jointCount;
  inputs.resize(path.points, 3 * n);
  double s = path.amplitudeScale, phi = path.phase;
  for (uint32_t k = 0; k < path.points; k++) {
    double t = k * g.step;
    for (uint32_t i = 0; i < n; i++) {
      double a = s * g.phase_direction(i) * g.amplitude(i), b = s * g.shiftFactor(i) * g.shift_amplitude(i);
      double w = path.frequencyScale * 2 * M_PI * g.no_of_cycles(i) / g.iteration_length;
      double v = path.frequencyScale * 2 * M_PI * g.shift_cycles(i) / g.iteration_length;
      double sw = std::sin(w * t + phi), cw = std::cos(w * t + phi);
      double sv = std::sin(v * t + phi), cv = std::cos(v * t + phi);
      inputs(k, 3 * i) = a * sw + b * sv;
      inputs(k, 3 * i + 1) = a * w * cw + b * v * cv;
      inputs(k, 3 * i + 2) = -a * w * w * sw - b * v * v * sv;
    }
  }
}

}  // namespace QV
