// The joint controller: a PD feedback law, composite control (PD plus the
// learned model's torque for the desired state, optionally blended in and low-passed) and
// computed-torque control
// (the model's torque for the measured state and a commanded acceleration).
#pragma once

#include "array/array.h"
#include "control/control_settings.h"
#include "control/low_pass_filter.h"
#include "src/learner/learner.h"
#include "std/output_file.h"

namespace QV {

enum ControlMode { feedback, composite, computedTorque };

// Lays out the model input (q0, qd0, qdd0, q1, qd1, qdd1, ...) in the 3n elements of input
// (a vector or a 1 x 3n row).
void stateInput(Array<double>& input, const Array<double>& q, const Array<double>& qd,
                const Array<double>& qdd);

class Controller {
 public:
  int jointCount;
  ControlMode mode;
  Learner* model = nullptr;
  OutputFile gainsFile;                   // "gains", one record per annealing
  OutputFile commandedAccelerationsFile;  // "commanded_accelerations", under computed torque
  Array<double> error;
  Array<double> previousError;
  Array<double> gainsP, gainsI, gainsD;
  Array<double> lowerGainsP, lowerGainsI, lowerGainsD;
  bool recordGainFile;
  double annealGainFactor;
  unsigned modelRampSteps;   // composite steps over which the model torque is blended in; 0: none
  unsigned compositeSteps = 0;  // composite steps taken so far, counted up to modelRampSteps
  LowPassFilter modelTorqueFilter;  // on the composite model torque (`model_torque_filter')

  // Takes the settings (gains of n values each); step is the control period in seconds. No
  // file is touched until openFiles.
  Controller(ControlMode mode, int n, double step, const ControllerSettings& settings);

  // Creates "gains" (and under computed torque "commanded_accelerations") empty and writes the
  // first gains record when recording; false when a file cannot be opened (reported with its
  // name and the system's reason).
  bool openFiles();

  // PD law: torque = -P e - D (e - previous e), with e = measured - desired.
  void feedbackTorque(const Array<double>& desired, const Array<double>& measured,
                      Array<double>& torque);

  // Moves every gain towards its lower bound and records the gains.
  void anneal();

  // Writes one gains line: P, I, D of every joint.
  void recordGains();

  // Switches to composite control with the model; the gains stay.
  void switchToComposite(Learner* m);

  // Switches to computed-torque control with the model and opens its record file.
  void switchToComputedTorque(Learner* m);

  // Feedback and model torque of the current mode.
  void torque(const Array<double>& desired, const Array<double>& measured,
              const Array<double>& queryPosition, const Array<double>& queryVelocity,
              const Array<double>& queryAcceleration, Array<double>& feedbackOut,
              Array<double>& modelOut);

  // Computed-torque law: model torque for (measured state, commanded acceleration).
  void computedTorqueLaw(const Array<double>& desiredAcceleration,
                         const Array<double>& desiredPosition,
                         const Array<double>& measuredVelocity,
                         const Array<double>& measuredPosition, Array<double>& modelOut,
                         Array<double>& feedbackOut);

  // Scales the model torque of the first composite steps by the ramp's share.
  void rampModelTorque(Array<double>& modelOut);

  // The model's torque for one (position, velocity, acceleration) state.
  void modelQuery(const Array<double>& position, const Array<double>& velocity,
                  const Array<double>& acceleration, Array<double>& out);

 private:
  Array<double> queryInput;        // 3n model input, reused every step
  Array<double> queryOutput;       // n predictions
  Array<double> commanded;         // n commanded accelerations
};

}  // namespace QV
