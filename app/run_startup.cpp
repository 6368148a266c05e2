// The start-up of a run: the folder's lock, settings, robot and world, view, trajectory,
// controller and model, in the order that fixes the order of the log's settings; then, once
// nothing can stop the start-up any more, the log, the data files, the controller's files and
// the movie. A start-up that fails leaves the folder as it found it.
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "app/evaluation.h"
#include "app/learner_reader.h"
#include "app/model_settings.h"
#include "app/run.h"
#include "app/run_settings.h"
#include "app/settings_reader.h"
#include "app/settings_table.h"
#include "app/stop_signals.h"
#include "array/array_math.h"
#include "control/low_pass_filter.h"
#include "control/controller.h"
#include "control/trajectory.h"
#include "sim/physics_world.h"
#include "src/dynamics/exact_model.h"
#include "src/learner/learner.h"
#include "std/check.h"
#include "std/log.h"
#include "std/parameter.h"
#include "urdf/urdf_robot.h"

namespace QV {

Run::Run() = default;

// A run left without its end (a halt turned into an exception by a library caller):
// its files are closed and the process's handlers put back; nothing is saved. The folder's
// lock goes with the run object.
Run::~Run() {
  if (ended) return;
  files.close();
  removeHaltAction(flushOnHalt, this);
  restoreStopSignals();
}

// Start-up, in order; false when the run ends before its first step.
bool Run::startUp(int argc, char** argv) {
  // 0. the folder is this run's alone (a second run stops here, before it reads anything);
  // a signal from here on ends the run before any file is touched
  folderLock.acquire();
  firstLookup = settingLookups().size();
  installStopSignals();
  addHaltAction(flushOnHalt, this);

  // 1. library start-up; the log stays in memory until the start-up has succeeded
  holdLog();
  startup(argc, argv);

  // 2. settings of the run, the world and the empty robot graph
  StepSettings stepSettings{};
  readSettings(stepSettings, stepSettingsTable());
  timeStep = stepSettings.step;
  initPhysicsEngine();
  static bool engineCloses = (std::atexit(closePhysicsEngine), true);
  (void)engineCloses;
  RunLengthSettings length{};
  readSettings(length, runLengthSettingsTable());
  simulationLength = length.simulation_length;
  recordMovie = length.record_movie;
  startRecordingMovieAt = length.start_recording_movie_at;
  stopRecordingMovieAt = length.stop_recording_movie_at;
  displayGl = length.display_gl;

  // 3., 4. the GUI application and the view with the robot drawer
  view.create(graph, displayGl, recordMovie);
  showView = displayGl && view.enabled;
  recording = recordMovie && view.enabled;

  // 5. robot description and world
  RobotSettings robot{};
  readSettings(robot, robotSettingsTable());
  robotName = robot.dcgF;
  view.nameAfter(robotName);
  arm.build([this, &robot](DCGraph& g) { readRobotFile(robotName, robot.urdf_package_path, g); });
  if (isUrdfName(robotName)) readUrdfSettings();
  describeJointCount("the robot `" + robotName + "'");

  // 6. camera
  view.placeCamera();

  // 7. motors off, frames from the engine, number of joint coordinates
  arm.start();
  n = arm.dofCount();

  // 8. iteration length: iterationSteps = 100 x length must be a positive step count
  IterationSettings iteration{};
  readSettings(iteration, iterationSettingsTable());
  iterationSteps = (uint32_t)(100 * iteration.iteration_length);

  // 9. trajectory generator and controller
  TrajectorySettings trajectorySettings{};
  readSettings(trajectorySettings, trajectorySettingsTable(), n);
  trajectory.reset(new TrajectoryGenerator(n, trajectorySettings));
  ControllerSettings controllerSettings{};
  readSettings(controllerSettings, controllerSettingsTable(), n);
  controller.reset(new Controller(feedback, (int)n, timeStep, controllerSettings));

  // 10., 11. per-joint arrays and the initial state; the view shown once
  setInitialState();

  // 14., 15. control and learning flags, the schedule
  reconcileFlags();
  readSchedule();

  // 16. sample rows and the model with its input divisors
  createModel();
  loadModel();
  createGroundTruth();
  createPrior();
  ProfileSettings profile{};
  readSettings(profile, profileSettingsTable());
  times.enabled = profile.profile;

  // every setting has been read: the names the person gave must all be known; the log
  // records the program's version after the settings
  checkSettingNames(settingTags());
  log() << "Version:         " << versionText() << std::endl;

  // 12., 17. the log, the data files, the controller's files and the manifest run.json, made
  // only now that nothing can stop the start-up any more
  if (stopRequestedDuringStartUp()) return false;
  commitLog();
  files.add(&controller->gainsFile);
  files.add(&controller->commandedAccelerationsFile);
  if (!files.open() || !controller->openFiles() || !writeManifest()) {
    stop = outputFailed;
    status = 1;
    return false;
  }
  writeMovement();

  // 13. movie recorder and the capture image
  view.openMovie(recording, startRecordingMovieAt, stopRecordingMovieAt, simulationLength);

  // 18. empty test matrices of the right width
  emptyRows(testInputs, 3 * n);
  emptyRows(testTargets, n);

  // the loop's companions
  progress.start(simulationLength, timeStep);
  loopStart = std::chrono::steady_clock::now();
  return true;
}

// The settings of a URDF robot: effort clamp and self-collision; its joints named in the log.
void Run::readUrdfSettings() {
  UrdfSettings urdf{};
  readSettings(urdf, urdfSettingsTable());
  effortLimits = urdf.effort_limits;
  arm.world.linkSelfCollision = urdf.urdf_self_collision;
  jointLimitsChecked = hasJointLimits(graph);
  describeUrdfJoints(graph, log());
}

// Per-joint arrays; initial measured and desired state, zero torques; the view shown once.
void Run::setInitialState() {
  for (Array<double>* a :
       {&position, &velocity, &previousPosition, &previousVelocity, &acceleration,
        &desiredPosition, &previousDesiredPosition, &desiredVelocity, &previousDesiredVelocity,
        &desiredAcceleration, &feedbackTorque, &modelTorque, &torque})
    a->resize(n);
  view.showAndRedraw();

  // q_prev := q, qd_prev := qd, qd_d := (q_d - q_d,prev) / step, accelerations from those
  readJointState(graph, position, velocity);
  previousPosition = position;
  previousVelocity = velocity;
  trajectory->currentOutput(desiredPosition);
  previousDesiredPosition = desiredPosition;
  difference(desiredVelocity, desiredPosition, previousDesiredPosition);
  desiredVelocity = desiredVelocity / timeStep;
  previousDesiredVelocity = desiredVelocity;
  acceleration = (velocity - previousVelocity) / timeStep;
  desiredAcceleration = (desiredVelocity - previousDesiredVelocity) / timeStep;
  feedbackTorque.fill(0);
  modelTorque.fill(0);
  torque.fill(0);
}

// Reads the four control and learning flags and settles conflicts between them.
void Run::reconcileFlags() {
  ControlFlagSettings flags{};
  readSettings(flags, controlFlagSettingsTable());
  compositeControl = flags.composite_control;
  computedTorqueControl = flags.computed_torque_control;
  directInverseLearning = flags.direct_inverse_learning;
  feedbackErrorLearning = flags.feedback_error_learning;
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
}

// Reads when sampling starts, how samples split, and when the model takes over;
// a negative switch step means the model never takes over.
void Run::readSchedule() {
  ScheduleSettings schedule{};
  readSettings(schedule, scheduleSettingsTable());
  trainSubsampleRate = schedule.train_subsample_rate;
  startTrainingAt = (uint32_t)schedule.start_training_at;
  long switchStep = schedule.switch_to_model_based;
  switchToModelBased = switchStep < 0 ? UINT64_MAX - 1 : (uint64_t)switchStep;
}

// The sample rows and the model of the `learner' setting with its input divisors (2, 10, 10)
// per joint.
void Run::createModel() {
  inputRow.resize(1, 3 * n);
  targetRow.resize(1, n);
  inputRow.fill(0);
  targetRow.fill(0);
  learnerSettings = readLearnerSettings(3 * n);
  model = makeLearner(3 * n, n, learnerSettings);
  if (auto* lwpr = dynamic_cast<LwprLearner*>(model.get())) {
    LwprModel& m = lwpr->model;
    checkModelSettings(m);
    m.checkSize(3 * n, n);  // R and the input width must fit in memory
    fitInitialMetric(m, n, "the robot `" + robotName + "'");
    if (m.useNorm && m.normalization.N() != 3 * n)
      QV_USAGE_HALT("setting `norm' has " << m.normalization.N() << " values; the model has "
                                           << 3 * n << " inputs");
    // the model's size fixed now: asked before its first sample it answers 0 for every output
    m.setDimensions(3 * n, n);
    m.dimensionsSet = true;
  }
  Array<double> divisors(3 * n);
  for (uint32_t i = 0; i < n; i++) {
    divisors(3 * i) = 2.0;
    divisors(3 * i + 1) = 10.0;
    divisors(3 * i + 2) = 10.0;
  }
  model->setNormalization(divisors);
  SampleSettings sampleSettings{};
  readSettings(sampleSettings, sampleSettingsTable());
  accelerationFilter = std::make_unique<LowPassFilter>(sampleSettings.acceleration_filter, n, timeStep);
  sampleAcceleration.resize(n);
}

// Continues from a saved model, which must fit the robot: 3n inputs, n outputs.
void Run::loadModel() {
  StartModelSettings start{};
  readSettings(start, startModelSettingsTable());
  const std::string& name = start.load_model;
  if (name.empty()) return;
  model->load(name.c_str(), false);
  // an LWPR model loaded to learn on keeps its five learning settings, not the file's: the log
  // records them again after the file's opening (the model's own values, from the same store)
  if (learnerSettings.learner == "lwpr") readSettings(learnerSettings.lwpr, lwprLearningTable());
  if (model->inputCount() != 3 * n || model->outputCount() != n)
    QV_HALT("the model `" << name << "' has " << model->inputCount() << " inputs and "
                          << model->outputCount() << " outputs; the robot `" << robotName
                          << "' needs " << 3 * n << " inputs and " << n << " outputs");
}

// The exact model of the robot and the held-out path with its exact torques; a robot that
// the exact model cannot describe runs without them (one warning).
void Run::createGroundTruth() {
  std::string reason;
  HeldOutPathSettings held{};
  readSettings(held, heldOutPathSettingsTable());
  HeldOutPath path{held.test_path_points, held.test_path_phase, held.test_path_frequency_scale,
                   held.test_path_amplitude_scale};
  if (!exactModelFits(graph, reason)) {
    QV_WARNING("no exact model of the robot `" << robotName << "': " << reason
                                               << "; test_true_nmse and test_path_nmse stay empty");
    return;
  }
  exact.reset(new ExactModel(graph, arm.world.world));
  trueTargets.resize(0, n);
  for (Array<double>* a : {&physicsError, &physicsTorque, &exactTorque}) {
    a->resize(n);
    a->fill(0);
  }
  if (path.points == 0) return;
  heldOutPathInputs(*trajectory, path, pathInputs);
  exact->inverseDynamicsOfSamples(pathInputs, pathTorques);
}

// True (the run ends at once) when a signal came or Escape was pressed during start-up.
bool Run::stopRequestedDuringStartUp() {
  if (stopSignal()) {
    stop = stopSignalled;
    status = 128 + stopSignal();
    return true;
  }
  if (view.quitRequested()) {
    stop = quitPressed;
    return true;
  }
  return false;
}

}  // namespace QV
