#include "control/trajectory.h"

#include <cmath>

#include "std/parameter.h"

namespace QV {

// Reads every setting of the generator in order; the output starts at zero.
TrajectoryGenerator::TrajectoryGenerator(unsigned n) : jointCount(n) {
  Parameter<double> stepP("step", 0.01);
  step = stepP();
  // settings that are read and logged but do not shape the waves
  Parameter<Array<double>> freqCenter("freq_center");
  Parameter<Array<double>> jointLimits("joint_limits");
  Parameter<Array<double>> strictJointLimits("strict_joint_limits");
  Parameter<Array<double>> gapCenterShifts("gap_center_shifts");
  requirePerJoint(freqCenter(), "freq_center", n);
  requirePerJoint(jointLimits(), "joint_limits", n);
  requirePerJoint(strictJointLimits(), "strict_joint_limits", n);
  requirePerJoint(gapCenterShifts(), "gap_center_shifts", n);

  Parameter<double> iterationLength("iteration_length");
  iteration_length = iterationLength();
  // the waves divide by the period base
  requireSetting(iteration_length > 0 && std::isfinite(iteration_length), "iteration_length",
                 iteration_length, "must be a positive period in seconds");
  Parameter<Array<double>> noOfCycles("no_of_cycles");
  no_of_cycles = noOfCycles();
  requirePerJoint(no_of_cycles, "no_of_cycles", n);
  Parameter<Array<double>> shiftAmplitude("shift_amplitude");
  shift_amplitude = shiftAmplitude();
  requirePerJoint(shift_amplitude, "shift_amplitude", n);
  Parameter<Array<double>> shiftCycles("shift_cycles");
  shift_cycles = shiftCycles();
  requirePerJoint(shift_cycles, "shift_cycles", n);
  Parameter<Array<double>> centerSteps("center_steps");
  requirePerJoint(centerSteps(), "center_steps", n);
  Parameter<Array<double>> amplitudeP("amplitude");
  amplitude = amplitudeP();
  requirePerJoint(amplitude, "amplitude", n);
  Parameter<Array<double>> freqAmplitude("freq_amplitude");
  requirePerJoint(freqAmplitude(), "freq_amplitude", n);

  // the second wave always enters with factor 1, whatever shift_direction says
  Parameter<Array<double>> shiftDirection("shift_direction");
  shiftFactor = shiftDirection();
  requirePerJoint(shiftFactor, "shift_direction", n);
  shiftFactor.fill(1.0);

  Parameter<Array<double>> phaseDirection("phase_direction");
  phase_direction = phaseDirection();
  requirePerJoint(phase_direction, "phase_direction", n);
  Parameter<double> freqFreq("freq_freq", 0.02);
  Parameter<double> maxShift("max_shift", 6.0);
  Parameter<double> shiftFreq("shift_freq", 2.0);
  freqFreq();
  maxShift();
  shiftFreq();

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
