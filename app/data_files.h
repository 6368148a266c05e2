// The run's data files, in the order they are created at start-up, and the files of other
// components that the run checks with them (the controller's); each reports its first failure
// (name and the system's error text) once.
#pragma once

#include <vector>

#include "std/output_file.h"

namespace QV {

struct DataFiles {
  OutputFile movementData, testInputs, testTargets, testPredictions, trainInputs, trainTargets,
      report, testMse, testNmse, testTrueNmse, testPathNmse, testPriorNmse, testPriorPathNmse;

  // Creates the files empty, in order, up to the first one that cannot be opened;
  // true when all are open.
  bool open();

  // Adds a file that another component opens and writes; from then on good, flush and close
  // include it.
  void add(OutputFile* file);

  // True while every write to every file succeeded (the first failure is reported).
  bool good();

  // Hands every file's buffered lines to the system.
  void flush();

  // Closes every file.
  void close();

 private:
  std::vector<OutputFile*> all = {&movementData,  &testInputs,   &testTargets,   &testPredictions,
                                  &trainInputs,   &trainTargets, &report,        &testMse,
                                  &testNmse,      &testTrueNmse, &testPathNmse,  &testPriorNmse,
                                  &testPriorPathNmse};
};

}  // namespace QV
