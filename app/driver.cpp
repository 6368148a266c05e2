#include "app/driver.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "app/evaluation.h"
#include "app/run_view.h"
#include "app/stage_times.h"
#include "array/array.h"
#include "array/array_math.h"
#include "array/array_text.h"
#include "control/acceleration_filter.h"
#include "control/controller.h"
#include "control/trajectory.h"
#include "ode/dcgraph.h"
#include "ode/physics_world.h"
#include "src/lwpr/lwpr.h"
#include "std/log.h"
#include "std/parameter.h"

namespace QV {

// The signal that asked the run to stop (0: none). A second signal ends the process at once.
static volatile std::sig_atomic_t stopSignal = 0;

// Records the first SIGINT or SIGTERM; the next one takes the default action.
static void onStopSignal(int sig) {
  stopSignal = sig;
  std::signal(sig, SIG_DFL);
}

// A single progress line on standard error, rewritten in place, when it is a terminal.
class ProgressLine {
 public:
  // Starts timing the run of lastStep + 1 steps.
  ProgressLine(uint32_t lastStep, double step)
      : enabled(isatty(2)), last(lastStep), dt(step), start(std::chrono::steady_clock::now()) {}

  // Rewrites the line at most twice a second: step, simulated time, speed, time left.
  void update(uint32_t j) {
    if (!enabled) return;
    auto now = std::chrono::steady_clock::now();
    if (now - shown < std::chrono::milliseconds(500) && j != last) return;
    shown = now;
    double wall = std::chrono::duration<double>(now - start).count();
    double rate = wall > 0 ? (j + 1) / wall : 0;
    double left = rate > 0 ? (last - j) / rate : 0;
    fprintf(stderr, "\rstep %u/%u  t = %.2f s  %.0f steps/s  %.0f s left   ", j, last, j * dt,
            rate, left);
    if (j == last) fprintf(stderr, "\n");
  }

  // Ends the line when the run stops early.
  void finish() {
    if (enabled) fprintf(stderr, "\n");
  }

 private:
  bool enabled;
  uint32_t last;
  double dt;
  std::chrono::steady_clock::time_point start, shown;
};

// Stops at start-up with a message naming a setting that makes the run meaningless.
static void requirePositive(bool ok, const char* tag) {
  if (!ok) QV_HALT("setting `" << tag << "' must be positive");
}

// Empties a row matrix while keeping its row width.
static void emptyRows(Array<double>& rows, uint32_t width) {
  rows.resize(1, width);
  rows.removeRow(0);
}

// Runs one experiment with the program's arguments; returns the exit status.
int runDriver(int argc, char** argv) {
  // 1. library start-up
  startup(argc, argv);

  // 2. settings of the run, the world and the empty robot graph
  Parameter<double> step("step", 0.01);
  requirePositive(step() > 0, "step");
  initPhysicsEngine();
  std::atexit(closePhysicsEngine);
  PhysicsWorld world;
  DCGraph graph;
  Parameter<std::string> dcgF("dcgF", "arm3");
  Parameter<unsigned int> simulationLength("simulation_length", 20000);
  Parameter<bool> recordMovie("record_movie", false);
  Parameter<unsigned int> startRecordingMovieAt("start_recording_movie_at", 1000);
  Parameter<unsigned int> stopRecordingMovieAt("stop_recording_movie_at", 1000);
  Parameter<bool> displayGl("display_gl", false);
  simulationLength();
  recordMovie();
  startRecordingMovieAt();
  stopRecordingMovieAt();
  displayGl();

  // 3., 4. the GUI application and the view with the robot drawer
  RunView view;
  view.create(graph, displayGl(), recordMovie());
  bool showView = displayGl() && view.enabled;
  bool recording = recordMovie() && view.enabled;

  // 5. robot description and world
  {
    std::ifstream robotFile;
    openInputFile(robotFile, dcgF().c_str());
    readDCGraph(robotFile, graph);
  }
  buildWorld(graph, world);

  // 6. camera
  view.placeCamera();

  // 7. motors off, frames from the engine, number of joint coordinates
  disableMotors(graph);
  updateFromEngine(graph);
  uint32_t n = jointDofCount(graph);

  // 8. iteration length
  Parameter<long> iterationLength("iteration_length", 40);
  requirePositive(iterationLength() > 0, "iteration_length");
  uint32_t iterationSteps = (uint32_t)(100 * iterationLength());
  requirePositive(iterationSteps > 0, "iteration_length");  // 100 x length wrapped to 0

  // 9. trajectory generator and controller
  TrajectoryGenerator trajectory(n);
  Controller controller(feedback, (int)n);

  // 10. per-joint arrays; show the view once
  Array<double> position(n), velocity(n), previousPosition(n), previousVelocity(n),
      acceleration(n), desiredPosition(n), previousDesiredPosition(n), desiredVelocity(n),
      previousDesiredVelocity(n), desiredAcceleration(n), feedbackTorque(n), modelTorque(n),
      torque(n);
  view.showAndRedraw();

  // 11. initial state
  readJointState(graph, position, velocity);
  previousPosition = position;
  previousVelocity = velocity;
  trajectory.currentOutput(desiredPosition);
  previousDesiredPosition = desiredPosition;
  difference(desiredVelocity, desiredPosition, previousDesiredPosition);
  desiredVelocity = desiredVelocity / step();
  previousDesiredVelocity = desiredVelocity;
  acceleration = (velocity - previousVelocity) / step();
  desiredAcceleration = (desiredVelocity - previousDesiredVelocity) / step();
  feedbackTorque.fill(0);
  modelTorque.fill(0);
  torque.fill(0);

  // 12. movement data with its initial line
  std::ofstream movementData("movement_data", std::ios::out | std::ios::trunc);
  auto writeMovementLine = [&]() {
    writeDataLine(movementData,
                  {&previousPosition, &previousVelocity, &previousDesiredPosition,
                   &previousDesiredVelocity, &position, &velocity, &desiredPosition,
                   &desiredVelocity, &feedbackTorque, &modelTorque, &torque, &acceleration,
                   &desiredAcceleration});
  };
  writeMovementLine();

  // 13. movie recorder and the capture image
  view.openMovie(recording);

  // 14. control and learning flags, reconciled
  Parameter<bool> compositeControlP("composite_control", true);
  Parameter<bool> computedTorqueControlP("computed_torque_control", false);
  Parameter<bool> directInverseLearningP("direct_inverse_learning", true);
  Parameter<bool> feedbackErrorLearningP("feedback_error_learning", false);
  bool compositeControl = compositeControlP();
  bool computedTorqueControl = computedTorqueControlP();
  bool directInverseLearning = directInverseLearningP();
  bool feedbackErrorLearning = feedbackErrorLearningP();
  if (compositeControl && computedTorqueControl) {
    computedTorqueControl = false;
    std::cout << "CAUTION: You have set flags true for both computed torque and composite control"
              << std::endl
              << "Going to use composite control" << std::endl;
  }
  if (feedbackErrorLearning && directInverseLearning) {
    feedbackErrorLearning = false;
    std::cout << "CAUTION: You have set flags true for both feedback error learning and direct "
                 "inverse learning"
              << std::endl
              << "Going to use direct inverse learning" << std::endl;
  }
  if (feedbackErrorLearning && computedTorqueControl) {
    computedTorqueControl = false;
    compositeControl = true;
    std::cout << "CAUTION: Trying to use feedback error learning without a composite controller"
              << std::endl
              << "Switching to composite control" << std::endl;
  }

  // 15. schedule
  Parameter<long> startTrainingAtP("start_training_at", 1000);
  Parameter<unsigned int> trainSubsampleRateP("train_subsample_rate", 2);
  Parameter<long> switchToModelBasedP("switch_to_model_based", 10000);
  uint32_t startTrainingAt = (uint32_t)startTrainingAtP();
  uint32_t trainSubsampleRate = trainSubsampleRateP();
  requirePositive(trainSubsampleRate > 0, "train_subsample_rate");
  uint32_t switchToModelBased = (uint32_t)switchToModelBasedP();

  // 16. sample rows and the model with its input divisors (2, 10, 10) per joint
  Array<double> inputRow(1, 3 * n), targetRow(1, n);
  inputRow.fill(0);
  targetRow.fill(0);
  LwprModel model;
  model.normalization.resize(3 * n);
  for (uint32_t i = 0; i < n; i++) {
    model.normalization(3 * i) = 2.0;
    model.normalization(3 * i + 1) = 10.0;
    model.normalization(3 * i + 2) = 10.0;
  }
  // the accelerations the samples carry: the measured ones, low-pass filtered when asked
  AccelerationFilter accelerationFilter(n, step());
  Array<double> sampleAcceleration(n);

  // 17. the remaining output files
  std::ofstream testInputsFile("test_inputs", std::ios::out | std::ios::trunc);
  std::ofstream testTargetsFile("test_targets", std::ios::out | std::ios::trunc);
  std::ofstream testPredictionsFile("test_predictions", std::ios::out | std::ios::trunc);
  std::ofstream trainInputsFile("train_inputs", std::ios::out | std::ios::trunc);
  std::ofstream trainTargetsFile("train_targets", std::ios::out | std::ios::trunc);
  std::ofstream reportFile("report", std::ios::out | std::ios::trunc);
  std::ofstream testMseFile("test_mse", std::ios::out | std::ios::trunc);
  std::ofstream testNmseFile("test_nmse", std::ios::out | std::ios::trunc);

  // 18. empty test matrices of the right width
  Array<double> testInputs, testTargets, predictions;
  emptyRows(testInputs, 3 * n);
  emptyRows(testTargets, n);

  // continued learning from a saved model
  Parameter<std::string> loadModel("load_model", "");
  if (!loadModel().empty()) model.load(loadModel().c_str(), false);

  // a first SIGINT or SIGTERM finishes the current step and ends the run normally
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
  ProgressLine progress(simulationLength(), step());
  Parameter<bool> profile("profile", false);
  StageTimes times;
  times.enabled = profile();
  auto loopStart = std::chrono::steady_clock::now();

  // the step loop
  for (uint32_t j = 0;; j++) {
    // 1. view and GUI events
    times.begin();
    if (showView) view.redraw();
    times.end(StageTimes::view);

    // 2. progress
    if (j % 1000 == 0) std::cout << j << std::endl;

    // 3. switch to model-based control
    if (j == switchToModelBased + 1) {
      if (compositeControl) controller.switchToComposite(&model);
      if (computedTorqueControl) controller.switchToComputedTorque(&model);
    }

    // 4. desired state: qd_d := (q_d - q_d,prev) / step, qdd_d := (qd_d - qd_d,prev) / step
    trajectory.advance();
    previousDesiredPosition = desiredPosition;
    trajectory.currentOutput(desiredPosition);
    previousDesiredVelocity = desiredVelocity;
    for (uint32_t i = 0; i < n; i++) {
      desiredVelocity(i) = (desiredPosition(i) - previousDesiredPosition(i)) / step();
      desiredAcceleration(i) = (desiredVelocity(i) - previousDesiredVelocity(i)) / step();
    }

    // 5. control
    times.begin();
    // (after the switch with neither model-based controller selected, the feedback law runs on)
    if (j > switchToModelBased && compositeControl) {
      controller.torque(previousDesiredPosition, position, previousDesiredPosition,
                        previousDesiredVelocity, desiredAcceleration, feedbackTorque,
                        modelTorque);
    } else if (j > switchToModelBased && computedTorqueControl) {
      controller.computedTorqueLaw(desiredAcceleration, desiredPosition, velocity, position,
                                   modelTorque, feedbackTorque);
    } else {
      controller.torque(desiredPosition, position, desiredPosition, desiredVelocity,
                        desiredAcceleration, feedbackTorque, modelTorque);
    }

    times.end(j <= switchToModelBased ? StageTimes::control : StageTimes::prediction);

    // 6. torque := model + feedback, applied to the joints
    for (uint32_t i = 0; i < n; i++) torque(i) = modelTorque(i) + feedbackTorque(i);
    applyJointTorques(graph, torque);

    // 7. state before the step
    previousPosition = position;
    previousVelocity = velocity;

    // 8. world step and the new state
    times.begin();
    world.step(step());
    updateFromEngine(graph);
    readJointState(graph, position, velocity);
    times.end(StageTimes::physics);

    // 9. qdd := (qd - qd_prev) / step
    for (uint32_t i = 0; i < n; i++)
      acceleration(i) = (velocity(i) - previousVelocity(i)) / step();
    accelerationFilter.filter(acceleration, sampleAcceleration);

    // 10. movement data
    times.begin();
    writeMovementLine();
    times.end(StageTimes::files);

    // 11. movie frames every fourth step inside the recording window
    if (recording && showView) {
      if (j == startRecordingMovieAt()) std::cout << "starting to record" << std::endl;
      if (j == stopRecordingMovieAt()) std::cout << "stoping to record" << std::endl;
      if (startRecordingMovieAt() < j && j < stopRecordingMovieAt() && j % 4 == 0)
        view.addMovieFrame();
      if (j == stopRecordingMovieAt()) view.closeMovie();
    }

    // 12. samples: a step off the subsample rate is kept for the iteration's evaluation, a
    // step on it is learned at once (from the desired state under feedback error learning)
    bool testStep = j % trainSubsampleRate != 0;
    if (j > startTrainingAt && (testStep || directInverseLearning || feedbackErrorLearning)) {
      if (testStep || directInverseLearning)
        stateInput(inputRow, previousPosition, previousVelocity, sampleAcceleration);
      else
        stateInput(inputRow, previousDesiredPosition, previousDesiredVelocity,
                   desiredAcceleration);
      for (uint32_t i = 0; i < n; i++) targetRow(0, i) = torque(i);
      times.begin();
      writeDataLine(testStep ? testInputsFile : trainInputsFile, {&inputRow});
      writeDataLine(testStep ? testTargetsFile : trainTargetsFile, {&targetRow});
      times.end(StageTimes::files);
      if (testStep) {
        testInputs.append(inputRow);
        testTargets.append(targetRow);
      } else {
        times.begin();
        model.learn(inputRow, targetRow);
        times.end(StageTimes::learning);
      }
    }

    // 13. evaluation at the end of every iteration
    if (j % iterationSteps == 0 && j > startTrainingAt) {
      uint32_t m = j / iterationSteps;
      const char* dashes = "----------------------------------";
      for (std::ostream* os : {&std::cout, (std::ostream*)&reportFile})
        *os << dashes << std::endl << "End of iteration " << m << std::endl;
      times.begin();
      model.predict(testInputs, predictions);
      times.end(StageTimes::prediction);
      if (testInputs.N() == 0) predictions.resize(0, n);
      writeDataLine(testPredictionsFile, {&predictions});
      Array<double> mse, nmse, noResponse, variance;
      computeStatistics(predictions, testTargets, mse, nmse, noResponse, variance);
      writeDataLine(testMseFile, {&mse});
      writeDataLine(testNmseFile, {&nmse});
      for (std::ostream* os : {&std::cout, (std::ostream*)&reportFile}) {
        writeStatistics(*os, mse, variance, nmse, noResponse);
        for (uint32_t i = 0; i < n; i++)
          *os << "Inverse model rfs for output " << i << ": " << model.rfCount(i) << std::endl;
      }
      emptyRows(testInputs, 3 * n);
      emptyRows(testTargets, n);
      // the data files are complete up to this iteration's end
      for (std::ofstream* os : {&movementData, &testInputsFile, &testTargetsFile, &trainInputsFile,
                                &trainTargetsFile, &controller.commandedAccelerationsFile})
        os->flush();
    }

    // 14. annealing under composite control
    if (j % iterationSteps == 0 && j >= switchToModelBased && compositeControl) controller.anneal();

    progress.update(j);
    if (j == simulationLength()) break;
    if (stopSignal) {
      progress.finish();
      break;
    }
  }

  if (times.enabled) {
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - loopStart).count();
    times.report(std::cout, wall, (simulationLength() + 1.0) * step());
  }

  // end of run: movie, model, files
  if (recording && view.movieIsOpen) {
    view.closeMovie();
    std::cout << "stoping to record" << std::endl;
  }
  std::cout << std::endl << "Saving inv model" << std::endl;
  model.save("inverse_model");
  std::cout << std::endl << "Saved inv model" << std::endl;
  reportFile.close();
  trainInputsFile.close();
  trainTargetsFile.close();
  testInputsFile.close();
  testTargetsFile.close();
  testMseFile.close();
  testNmseFile.close();
  return stopSignal ? 128 + stopSignal : 0;
}

}  // namespace QV
