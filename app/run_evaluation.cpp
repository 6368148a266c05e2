// The end-of-iteration evaluation stage: the model on the iteration's test rows,
// the reports on standard output and in the files, and the flush that makes the
// run's folder complete up to this evaluation.
#include <iostream>

#include "app/evaluation.h"
#include "app/run.h"
#include "array/array_text.h"
#include "control/controller.h"
#include "src/learner/learner.h"

namespace QV {

// Evaluates the model on the iteration's test rows and writes every report.
void Run::evaluate() {
  // 1. the iteration's heading
  uint32_t m = j / iterationSteps;
  const char* dashes = "----------------------------------";
  for (std::ostream* os : {(std::ostream*)&std::cout, (std::ostream*)&files.report.stream})
    *os << dashes << std::endl << "End of iteration " << m << std::endl;

  // 2., 3. predictions for every test row, their statistics into the files
  times.begin();
  model->predict(testInputs, predictions);
  times.end(StageTimes::prediction);
  if (testInputs.N() == 0) predictions.resize(0, n);
  writeDataLine(files.testPredictions.stream, {&predictions});
  Array<double> mse, nmse, noResponse, variance;  // fresh: an iteration without rows has none
  computeStatistics(predictions, testTargets, mse, nmse, noResponse, variance);
  writeDataLine(files.testMse.stream, {&mse});
  writeDataLine(files.testNmse.stream, {&nmse});

  // 4., 5., 6. the tagged results and the receptive-field counts
  for (std::ostream* os : {(std::ostream*)&std::cout, (std::ostream*)&files.report.stream}) {
    writeStatistics(*os, mse, variance, nmse, noResponse);
    for (uint32_t i = 0; i < n; i++)
      *os << "Inverse model rfs for output " << i << ": " << model->unitCount(i) << std::endl;
  }

  // 7. the next iteration's test rows start empty
  emptyRows(testInputs, 3 * n);
  emptyRows(testTargets, n);

  // every file is complete up to this evaluation
  flushFiles();
}

// Hands the buffered lines of every data file and of the controller's files to the system.
void Run::flushFiles() {
  files.flush();
  if (controller) {
    controller->gainsFile.flush();
    controller->commandedAccelerationsFile.flush();
  }
}

// The halt action of a run: whatever the run wrote reaches its files.
void Run::flushOnHalt(void* run) { ((Run*)run)->flushFiles(); }

}  // namespace QV
