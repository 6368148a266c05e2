// The end of run, the same for every way out: movie, model, files, handlers.
#include <cmath>
#include <iostream>

#include "array/array_text.h"

#include "app/run.h"
#include "app/stop_signals.h"
#include "control/controller.h"
#include "control/trajectory.h"
#include "sim/physics_world.h"
#include "src/learner/learner.h"
#include "std/check.h"
#include "std/log.h"
#include "urdf/urdf_robot.h"

namespace QV {

// Ends the run once; returns the exit status (0, 1 after a failed output, 128 + signal).
int Run::end() {
  if (ended) return status;
  ended = true;
  if (times.enabled && stepsRan) {
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - loopStart).count();
    times.report(std::cout, wall, (j + 0.0) * timeStep);
  }
  if (recording && view.movieIsOpen) {
    view.closeMovie();
    std::cout << "stoping to record" << std::endl;
  }
  if (stepsRan && jointLimitsChecked) {
    reportJointLimits(graph, j, effortLimits, std::cout);
    reportJointLimits(graph, j, effortLimits, log());
  }
  if (stepsRan) saveModel();
  if (stepsRan) reportPhysicsCheck();
  closeFiles();
  removeHaltAction(flushOnHalt, this);
  restoreStopSignals();
  return status;
}

// Saves the model to inverse_model; a failed save keeps the previous file and fails the run.
void Run::saveModel() {
  std::cout << std::endl << "Saving inv model" << std::endl;
  if (model->save("inverse_model")) {
    std::cout << std::endl << "Saved inv model" << std::endl;
  } else {
    status = 1;
  }
}

// The physics check in the report and on standard output: per joint the RMS of the applied
// torque and its relative RMS difference from the exact model's.
void Run::reportPhysicsCheck() {
  if (!exact || physicsSteps == 0) return;
  Array<double> relative(n), rms(n);
  for (uint32_t i = 0; i < n; i++) {
    rms(i) = std::sqrt(physicsTorque(i) / physicsSteps);
    relative(i) = physicsTorque(i) > 0 ? std::sqrt(physicsError(i) / physicsTorque(i)) : 0;
  }
  for (std::ostream* os : {(std::ostream*)&std::cout, (std::ostream*)&files.report.stream}) {
    *os << "Physics check over " << physicsSteps << " steps:" << std::endl;
    *os << "RMS of the applied torque:" << std::endl << rms << std::endl;
    *os << "relative RMS of the applied torque against the exact model:" << std::endl
        << relative << std::endl;
  }
}

// Closes the data files and the controller's; one whose last lines cannot be written fails
// the run.
void Run::closeFiles() {
  files.close();
  if (!files.good()) status = 1;
}

}  // namespace QV
