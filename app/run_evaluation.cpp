// The end-of-iteration evaluation stage: the model on the iteration's test rows,
// the reports on standard output and in the files, and the flush that makes the
// run's folder complete up to this evaluation.
#include <iostream>

#include "app/evaluation.h"
#include "app/run.h"
#include "array/array_text.h"
#include "control/controller.h"
#include "src/dynamics/exact_model.h"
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

  // 7. ground truth: the same predictions against the exact model's torques at the test
  // inputs, the exact model's own errors there (the floor the inputs allow), and the
  // held-out path
  if (exact) evaluateAgainstGroundTruth();
  if (prior) evaluatePrior();

  // 8. the next iteration's test rows start empty
  emptyRows(testInputs, 3 * n);
  emptyRows(testTargets, n);

  // every file is complete up to this evaluation
  flushFiles();
}

// The nMSE of the predictions against the exact torques of the test inputs, the exact
// model's nMSE against the test targets, and the model's nMSE on the held-out path: one line
// each in test_true_nmse and test_path_nmse, and tagged blocks in the reports.
void Run::evaluateAgainstGroundTruth() {
  Array<double> mse, trueNmse, exactNmse, pathNmse, noResponse, variance, exactTorques;
  exact->inverseDynamicsOfSamples(testInputs, trueTargets);
  if (testInputs.N() == 0) trueTargets.resize(0, n);
  computeStatistics(predictions, trueTargets, mse, trueNmse, noResponse, variance);
  computeStatistics(trueTargets, testTargets, mse, exactNmse, noResponse, variance);
  writeDataLine(files.testTrueNmse.stream, {&trueNmse});
  if (pathInputs.N()) {
    model->predict(pathInputs, pathPredictions);
    computeStatistics(pathPredictions, pathTorques, mse, pathNmse, noResponse, variance);
    writeDataLine(files.testPathNmse.stream, {&pathNmse});
  }
  for (std::ostream* os : {(std::ostream*)&std::cout, (std::ostream*)&files.report.stream}) {
    if (trueNmse.N()) *os << "nMSE against the exact model:" << std::endl << trueNmse << std::endl;
    if (exactNmse.N()) *os << "nMSE of the exact model:" << std::endl << exactNmse << std::endl;
    if (pathNmse.N()) *os << "nMSE on the held-out path:" << std::endl << pathNmse << std::endl;
  }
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
