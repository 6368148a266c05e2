// One step of the run: view, trajectory, control, physics, data, movie, samples,
// evaluation and annealing, each a short named stage.
#include <cerrno>
#include <cmath>
#include <iostream>

#include "app/run.h"
#include "app/stop_signals.h"
#include "array/array_text.h"
#include "control/low_pass_filter.h"
#include "control/controller.h"
#include "control/trajectory.h"
#include "sim/engine_bounds.h"
#include "sim/physics_world.h"
#include "src/dynamics/exact_model.h"
#include "src/learner/learner.h"

namespace QV {

// Stops naming what, the step, the joint and the value unless every element of v is finite.
static void checkFinite(const Array<double>& v, const char* what, const char* quantity,
                        uint32_t step) {
  for (uint32_t i = 0; i < v.N(); i++)
    if (!std::isfinite(v.elements[i]))
      QV_HALT(what << " at step " << step << " is not finite: " << quantity << " of joint " << i
                   << " is " << v.elements[i]);
}

// Stops naming the step, the joint and the value unless every element of a sample's
// input row (q_i, qd_i, qdd_i per joint) is finite; desired tells the desired state's row.
static void checkFiniteInput(const Array<double>& row, const char* what, bool desired,
                             uint32_t step) {
  static const char* const quantity[3] = {"position", "velocity", "acceleration"};
  for (uint32_t k = 0; k < row.N(); k++)
    if (!std::isfinite(row.elements[k]))
      QV_HALT(what << " at step " << step << " is not finite: " << (desired ? "desired " : "")
                   << quantity[k % 3] << " of joint " << k / 3 << " is " << row.elements[k]);
}

// Stops naming the step, the joint and both parts unless every torque u = model + feedback
// is finite and within the bound the physics engine can take.
static void checkTorques(const Array<double>& u, const Array<double>& feedback,
                         const Array<double>& model, uint32_t step) {
  for (uint32_t i = 0; i < u.N(); i++) {
    double x = u.elements[i];
    if (withinBound(x, largestJointTorque)) continue;
    if (!std::isfinite(x))
      QV_HALT("torque of joint " << i << " at step " << step << " is " << x << " (feedback "
                                 << feedback.elements[i] << ", model " << model.elements[i]
                                 << "): not a finite number");
    QV_HALT("torque of joint " << i << " at step " << step << " is " << x << " (feedback "
                               << feedback.elements[i] << ", model " << model.elements[i]
                               << "): beyond the bound " << largestJointTorque
                               << " N·m that the physics engine can take");
  }
}

// Runs step j; false when the run ends after it.
bool Run::step() {
  if (stop != notStopped) return false;
  stepsRan = true;
  errno = 0;  // a failed write below reports its own reason
  showViewAndEvents();
  if (j % 1000 == 0) std::cout << j << std::endl;
  if (j == switchToModelBased + 1) switchToModelBasedControl();
  advanceTrajectory();
  control();
  stepPhysics();
  if (exact && j % 10 == 0) checkPhysics();
  writeMovement();
  recordMovieFrame();
  if (j > startTrainingAt) takeSample();
  if (j % iterationSteps == 0 && j > startTrainingAt) evaluate();
  if (j % iterationSteps == 0 && j >= switchToModelBased && compositeControl) annealGains();
  progress.update(j);
  checkStop();
  j++;
  return stop == notStopped;
}

// Redraws the view and processes the GUI events (with display_gl).
void Run::showViewAndEvents() {
  times.begin();
  if (showView) view.redraw();
  times.end(StageTimes::view);
}

// From the step after switch_to_model_based on, the model-based controller runs.
// (`control_model' may hand them the exact model or the prior instead of the learned one).
void Run::switchToModelBasedControl() {
  Learner* m = controlModel ? controlModel.get() : model.get();
  if (compositeControl) controller->switchToComposite(m);
  if (computedTorqueControl) controller->switchToComputedTorque(m);
}

// The desired state: qd_d := (q_d - q_d,prev) / step, qdd_d := (qd_d - qd_d,prev) / step.
void Run::advanceTrajectory() {
  trajectory->advance();
  previousDesiredPosition = desiredPosition;
  trajectory->currentOutput(desiredPosition);
  previousDesiredVelocity = desiredVelocity;
  for (uint32_t i = 0; i < n; i++) {
    desiredVelocity(i) = (desiredPosition(i) - previousDesiredPosition(i)) / timeStep;
    desiredAcceleration(i) = (desiredVelocity(i) - previousDesiredVelocity(i)) / timeStep;
  }
}

// Feedback and model torque; torque := model + feedback, applied to the joints. The
// model's query and the torque are checked first: nothing non-finite reaches the learner,
// nothing beyond its bounds the physics engine.
void Run::control() {
  times.begin();
  bool modelBased = j > switchToModelBased;
  if (modelBased && compositeControl) {
    checkFinite(previousDesiredPosition, "the model query", "desired position", j);
    checkFinite(previousDesiredVelocity, "the model query", "desired velocity", j);
    checkFinite(desiredAcceleration, "the model query", "desired acceleration", j);
    // PD against the previous desired position, the model at the previous desired state
    controller->torque(previousDesiredPosition, position, previousDesiredPosition,
                       previousDesiredVelocity, desiredAcceleration, feedbackTorque,
                       modelTorque);
  } else if (modelBased && computedTorqueControl) {
    checkFinite(desiredPosition, "the model query", "desired position", j);
    checkFinite(desiredAcceleration, "the model query", "desired acceleration", j);
    controller->computedTorqueLaw(desiredAcceleration, desiredPosition, velocity, position,
                                  modelTorque, feedbackTorque);
  } else {
    // (after the switch with neither model-based controller selected, the feedback law runs on)
    controller->torque(desiredPosition, position, desiredPosition, desiredVelocity,
                       desiredAcceleration, feedbackTorque, modelTorque);
  }
  times.end(modelBased ? StageTimes::prediction : StageTimes::control);
  for (uint32_t i = 0; i < n; i++) torque(i) = modelTorque(i) + feedbackTorque(i);
  if (jointLimitsChecked) checkJointLimits(graph, torque, effortLimits);
  checkTorques(torque, feedbackTorque, modelTorque, j);
  applyJointTorques(graph, torque);
}

// The world step from the state before it, the engine's state checked; qdd := (qd - qd_prev) / step.
void Run::stepPhysics() {
  previousPosition = position;
  previousVelocity = velocity;
  times.begin();
  arm.world.step(timeStep);
  checkEngineState(graph, j);
  updateFromEngine(graph);
  readJointState(graph, position, velocity);
  times.end(StageTimes::physics);
  for (uint32_t i = 0; i < n; i++) acceleration(i) = (velocity(i) - previousVelocity(i)) / timeStep;
  accelerationFilter->filter(acceleration, sampleAcceleration);
}

// The physics check of every tenth step: the applied torque against the exact model's torque
// at the state before the step and the acceleration the step produced (the finite difference).
void Run::checkPhysics() {
  exact->inverseDynamics(&previousPosition(0), &previousVelocity(0), &acceleration(0), &exactTorque(0));
  for (uint32_t i = 0; i < n; i++) {
    double e = torque(i) - exactTorque(i);
    physicsError(i) += e * e;
    physicsTorque(i) += torque(i) * torque(i);
  }
  physicsSteps++;
}

// Appends the step's line to movement_data.
void Run::writeMovement() {
  times.begin();
  writeDataLine(files.movementData.stream,
                {&previousPosition, &previousVelocity, &previousDesiredPosition,
                 &previousDesiredVelocity, &position, &velocity, &desiredPosition,
                 &desiredVelocity, &feedbackTorque, &modelTorque, &torque, &acceleration,
                 &desiredAcceleration});
  times.end(StageTimes::files);
}

// A movie frame every fourth step strictly inside the recording window (the view is redrawn
// for each frame when display_gl is off).
void Run::recordMovieFrame() {
  if (!recording) return;
  if (j == startRecordingMovieAt) std::cout << "starting to record" << std::endl;
  if (j == stopRecordingMovieAt) std::cout << "stoping to record" << std::endl;
  if (startRecordingMovieAt < j && j < stopRecordingMovieAt && j % 4 == 0) view.addMovieFrame();
  if (j == stopRecordingMovieAt) view.closeMovie();
}

// A step off the subsample rate is kept for the iteration's evaluation, a step on it
// is learned at once: the state before the step with the acceleration it produced (low-passed
// by the acceleration filter when one is set), or under feedback error learning the previous
// desired state with the desired acceleration. A sample that is not finite stops the run
// before it is written or learned.
void Run::takeSample() {
  bool testStep = j % trainSubsampleRate != 0;
  if (!testStep && !directInverseLearning && !feedbackErrorLearning) return;
  bool desired = !testStep && !directInverseLearning;
  if (!desired)
    stateInput(inputRow, previousPosition, previousVelocity, sampleAcceleration);
  else
    stateInput(inputRow, previousDesiredPosition, previousDesiredVelocity, desiredAcceleration);
  for (uint32_t i = 0; i < n; i++) targetRow(0, i) = torque(i);
  const char* what = testStep ? "the test sample" : "the training sample";
  checkFiniteInput(inputRow, what, desired, j);
  checkFinite(targetRow, what, "torque", j);
  times.begin();
  writeDataLine(testStep ? files.testInputs.stream : files.trainInputs.stream, {&inputRow});
  writeDataLine(testStep ? files.testTargets.stream : files.trainTargets.stream, {&targetRow});
  times.end(StageTimes::files);
  if (testStep) {
    testInputs.append(inputRow);
    testTargets.append(targetRow);
  } else {
    times.begin();
    model->learn(inputRow, targetRow);
    times.end(StageTimes::learning);
  }
}

// Moves the gains towards their lower bounds.
void Run::annealGains() { controller->anneal(); }

// The run stops after this step when it was the last, a signal came, Escape was
// pressed, or a data file could not be written.
void Run::checkStop() {
  if (!files.good()) {
    stop = outputFailed;
    status = 1;
  } else if (j == simulationLength) {
    stop = lastStepDone;
  } else if (stopSignal()) {
    stop = stopSignalled;
    status = 128 + stopSignal();
  } else if (view.quitRequested()) {
    stop = quitPressed;
  }
  if (stop != notStopped && stop != lastStepDone) progress.finish();
}

}  // namespace QV
