#include "control/controller.h"

#include <cerrno>
#include <cmath>
#include <iostream>

#include "array/array_text.h"

namespace QV {

// Takes the settings (gains of n values each); the record files wait for openFiles.
Controller::Controller(ControlMode mode_, int n, double step, const ControllerSettings& s)
    : jointCount(n),
      mode(mode_),
      gainsP(s.gains_p),
      gainsI(s.gains_i),
      gainsD(s.gains_d),
      lowerGainsP(s.lower_gains_p),
      lowerGainsI(s.lower_gains_i),
      lowerGainsD(s.lower_gains_d),
      recordGainFile(s.record_gain_file),
      annealGainFactor(s.anneal_gain_factor),
      modelRampSteps(s.model_ramp_steps),
      modelTorqueFilter(s.model_torque_filter, n, step) {
  error.resize(n);
  previousError.resize(n);
  error.fill(0);
  previousError.fill(0);
}

// Creates the record files empty and writes the first gains record; false when one cannot be
// opened (reported with its name).
bool Controller::openFiles() {
  gainsFile.open("gains");
  if (gainsFile.failed) return false;
  if (mode == computedTorque) {
    commandedAccelerationsFile.open("commanded_accelerations");
    if (commandedAccelerationsFile.failed) return false;
  }
  if (recordGainFile) recordGains();
  return true;
}

// PD law: torque = -P e - D (e - previous e), with e = measured - desired.
void Controller::feedbackTorque(const Array<double>& desired, const Array<double>& measured,
                                Array<double>& torque) {
  for (int i = 0; i < jointCount; i++) {
    error(i) = measured(i) - desired(i);
    torque(i) = -gainsP(i) * error(i) - gainsD(i) * (error(i) - previousError(i));
    previousError(i) = error(i);
  }
}

// gain := (gain - lower) factor + lower, for P, I, D in this order.
void Controller::anneal() {
  Array<double>* gains[3] = {&gainsP, &gainsI, &gainsD};
  Array<double>* lower[3] = {&lowerGainsP, &lowerGainsI, &lowerGainsD};
  for (int i = 0; i < jointCount; i++)
    for (int s = 0; s < 3; s++)
      (*gains[s])(i) = ((*gains[s])(i) - (*lower[s])(i)) * annealGainFactor + (*lower[s])(i);
  if (recordGainFile) recordGains();
}

// Writes one gains line: P, I, D of every joint, each followed by a blank; the line goes out at
// once and a failed write is reported now, with its reason.
void Controller::recordGains() {
  errno = 0;
  for (int i = 0; i < jointCount; i++)
    gainsFile.stream << gainsP(i) << " " << gainsI(i) << " " << gainsD(i) << " ";
  gainsFile.stream << std::endl;
  if (gainsFile.stream.is_open()) gainsFile.good();
}

// Switches to composite control with the model; the gains stay.
void Controller::switchToComposite(Learner* m) {
  mode = composite;
  model = m;
}

// Switches to computed-torque control with the model and opens its record file (a failure is
// reported with the file's name; the file's owner sees it as a failed file).
void Controller::switchToComputedTorque(Learner* m) {
  mode = computedTorque;
  model = m;
  commandedAccelerationsFile.close();
  commandedAccelerationsFile.open("commanded_accelerations");
}

// Feedback and model torque of the current mode; the composite model torque is ramped in and
// low-passed (each a no-op when its setting is 0).
void Controller::torque(const Array<double>& desired, const Array<double>& measured,
                        const Array<double>& queryPosition, const Array<double>& queryVelocity,
                        const Array<double>& queryAcceleration, Array<double>& feedbackOut,
                        Array<double>& modelOut) {
  if (mode == feedback) {
    feedbackTorque(desired, measured, feedbackOut);
    modelOut.fill(0);
  } else if (mode == composite) {
    feedbackTorque(desired, measured, feedbackOut);
    modelQuery(queryPosition, queryVelocity, queryAcceleration, modelOut);
    rampModelTorque(modelOut);
    modelTorqueFilter.filter(modelOut, modelOut);
  }
}

// Composite step k = 1 .. modelRampSteps applies k / modelRampSteps of the model torque, so the
// feed-forward takes over gradually from the feedback torque that holds the arm at the switch.
void Controller::rampModelTorque(Array<double>& modelOut) {
  if (compositeSteps >= modelRampSteps) return;
  compositeSteps++;
  double share = (double)compositeSteps / modelRampSteps;
  for (int i = 0; i < jointCount; i++) modelOut(i) *= share;
}

// Computed-torque law: commanded qdd = qdd_d + P e + D (e - previous e), e = desired - measured.
void Controller::computedTorqueLaw(const Array<double>& desiredAcceleration,
                                   const Array<double>& desiredPosition,
                                   const Array<double>& measuredVelocity,
                                   const Array<double>& measuredPosition,
                                   Array<double>& modelOut, Array<double>& feedbackOut) {
  if (mode != computedTorque) {
    std::cout << "CAUTION: Attempting to use non existent computed torque controller" << std::endl;
    modelOut.fill(0);
    return;
  }
  // 1. commanded accelerations
  commanded.resize(jointCount);
  for (int i = 0; i < jointCount; i++) {
    error(i) = desiredPosition(i) - measuredPosition(i);
    commanded(i) = desiredAcceleration(i) + gainsP(i) * error(i) +
                   gainsD(i) * (error(i) - previousError(i));
    previousError(i) = error(i);
  }
  // 2. record line, untagged
  writeDataLine(commandedAccelerationsFile.stream, {&commanded});
  // 3. model torque for the measured state, 4. no feedback torque
  modelQuery(measuredPosition, measuredVelocity, commanded, modelOut);
  feedbackOut.fill(0);
}

// Lays out (q_i, qd_i, qdd_i) per joint in the elements of input.
void stateInput(Array<double>& input, const Array<double>& q, const Array<double>& qd,
                const Array<double>& qdd) {
  uint32_t n = q.N();
  QV_CHECK(input.N() == 3 * n && qd.N() == n && qdd.N() == n,
           "state input of " << input.N() << " values for " << n << " joints");
  for (uint32_t i = 0; i < n; i++) {
    input.elements[3 * i] = q.elements[i];
    input.elements[3 * i + 1] = qd.elements[i];
    input.elements[3 * i + 2] = qdd.elements[i];
  }
}

// The model's torque for one state: input (q0, qd0, qdd0, q1, ...), output n torques.
// A query that is not finite (a commanded acceleration overflowed) stops before the model.
void Controller::modelQuery(const Array<double>& position, const Array<double>& velocity,
                            const Array<double>& acceleration, Array<double>& out) {
  static const char* const quantity[3] = {"position", "velocity", "acceleration"};
  queryInput.resize(3 * jointCount);
  stateInput(queryInput, position, velocity, acceleration);
  for (uint32_t k = 0; k < queryInput.N(); k++)
    if (!std::isfinite(queryInput.elements[k]))
      QV_HALT("the controller's model query is not finite: "
              << (mode == computedTorque && k % 3 == 2 ? "commanded " : "") << quantity[k % 3]
              << " of joint " << k / 3 << " is " << queryInput.elements[k]);
  model->predict(queryInput, queryOutput);
  for (int i = 0; i < jointCount; i++) out(i) = queryOutput(i);
}

}  // namespace QV
