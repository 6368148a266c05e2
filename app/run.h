// One experiment as an object: start-up, one step at a time, and one end of run
// that every way out goes through (the last step, a first SIGINT or SIGTERM,
// Escape in the view, a data file that cannot be written, a failed save).
//
//   Run run;
//   if (run.startUp(argc, argv))
//     while (run.step()) {}
//   int status = run.end();
//
// The program's main turns the status into its exit status; a library caller
// gets it back as a value.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/data_files.h"
#include "app/folder_lock.h"
#include "app/progress_line.h"
#include "app/run_view.h"
#include "app/stage_times.h"
#include "array/array.h"
#include "sim/arm.h"
#include "src/learner/learner_settings.h"

namespace QV {

class JsonWriter;
class TrajectoryGenerator;
class Controller;
class Learner;
class LowPassFilter;
class ExactModel;
struct InertialChange;

// Why the steps stopped.
enum RunStop { notStopped, lastStepDone, stopSignalled, quitPressed, outputFailed };

class Run {
 public:
  // settings of the run
  double timeStep = 0.01;  // the setting step: seconds per step
  std::string robotName;  // the robot description file
  bool jointLimitsChecked = false;  // the robot has effort or velocity limits (URDF)
  bool effortLimits = false;        // the setting effort_limits: torques clamped to them
  uint32_t simulationLength = 0;
  bool recordMovie = false, displayGl = false;
  uint32_t startRecordingMovieAt = 0, stopRecordingMovieAt = 0;
  bool showView = false, recording = false;  // as the view allows
  uint32_t iterationSteps = 0;
  bool compositeControl = true, computedTorqueControl = false;
  bool directInverseLearning = true, feedbackErrorLearning = false;
  uint32_t startTrainingAt = 0, trainSubsampleRate = 1;
  uint64_t switchToModelBased = 0;  // beyond every step index when the switch never comes

  // components, created once and kept for the whole run
  Arm arm;                       // the robot in its world
  DCGraph& graph = arm.graph;    // the robot graph, by the name the stages use
  RunView view;
  std::unique_ptr<TrajectoryGenerator> trajectory;
  std::unique_ptr<Controller> controller;
  LearnerSettings learnerSettings{};  // the learner choice and the chosen learner's settings
  std::unique_ptr<Learner> model;  // the `learner' setting's model
  std::unique_ptr<LowPassFilter> accelerationFilter;  // on the samples' accelerations
  DataFiles files;
  std::unique_ptr<ExactModel> exact;  // the robot's exact inverse dynamics; null when it has none
  // the rigid-body prior (with `prior rbd' or `control_model prior'; else null), the model the
  // controllers use in place of the learned one (`control_model' exact or prior; else null),
  // and the prior's torques at the test inputs and on the held-out path
  std::unique_ptr<ExactModel> prior;
  std::unique_ptr<Learner> controlModel;
  std::string controlModelName = "learned";
  Array<double> priorTorques, priorPathTorques;

  // the held-out path: inputs (q, qd, qdd per joint) of points never flown nor trained on,
  // the exact model's torques there, and the model's predictions
  Array<double> pathInputs, pathTorques, pathPredictions;
  Array<double> trueTargets;  // the exact model's torques at the iteration's test inputs
  // the physics check: sums of (applied - exact)^2 and applied^2 per joint over the checked
  // steps, and the exact torque of the current one
  Array<double> physicsError, physicsTorque, exactTorque;
  uint32_t physicsSteps = 0;
  FolderLock folderLock;  // held from the start of start-up to the end of the run

  // per-joint state of the current step (n joint coordinates)
  uint32_t n = 0;
  Array<double> position, velocity, previousPosition, previousVelocity, acceleration,
      desiredPosition, previousDesiredPosition, desiredVelocity, previousDesiredVelocity,
      desiredAcceleration, feedbackTorque, modelTorque, torque;
  Array<double> sampleAcceleration;  // the acceleration the samples carry (filtered when asked)

  // samples: the current row, the iteration's test rows and their predictions
  Array<double> inputRow, targetRow, testInputs, testTargets, predictions;

  uint32_t j = 0;  // index of the next step
  RunStop stop = notStopped;
  int status = 0;  // exit status so far

  Run();
  ~Run();

  // Start-up: the folder's lock, settings, robot, world, view, controller, model, and only
  // when all of that succeeded the log, the data files, the controller's files and the movie;
  // false when the run must end before its first step (a signal, a file that cannot be made).
  bool startUp(int argc, char** argv);

  // One step of the run; false when it was the last one.
  bool step();

  // The end of run: movie, model, files, handlers; returns the exit status.
  int end();

 private:
  bool stepsRan = false;
  bool ended = false;
  ProgressLine progress;
  StageTimes times;
  std::chrono::steady_clock::time_point loopStart;

  // start-up stages
  void setInitialState();
  void readUrdfSettings();
  void reconcileFlags();
  void readSchedule();
  void createModel();
  void loadModel();
  void createGroundTruth();
  void createPrior();
  void writePriorChange(const InertialChange& change);
  bool stopRequestedDuringStartUp();

  // the manifest run.json, written once the data files are open
  size_t firstLookup = 0;  // the process's setting look-ups before this run's
  bool writeManifest();
  void writeManifestHead(JsonWriter& w);
  void writeManifestSchedule(JsonWriter& w);
  void writeManifestFiles(JsonWriter& w);

  // stages of one step
  void showViewAndEvents();
  void switchToModelBasedControl();
  void advanceTrajectory();
  void control();
  void stepPhysics();
  void checkPhysics();
  void writeMovement();
  void recordMovieFrame();
  void takeSample();
  void evaluate();
  void evaluateAgainstGroundTruth();
  void evaluatePrior();
  void annealGains();
  void checkStop();

  // end of run
  void saveModel();
  void reportPhysicsCheck();
  void closeFiles();

  // the halt action: flushes every data file
  static void flushOnHalt(void* run);
  void flushFiles();
};

}  // namespace QV
