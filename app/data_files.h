// The run's data files, in the order they are created at start-up; each reports
// its first failure (name and the system's error text) once.
#pragma once

#include "std/output_file.h"

namespace QV {

struct DataFiles {
  OutputFile movementData, testInputs, testTargets, testPredictions, trainInputs, trainTargets,
      report, testMse, testNmse, testTrueNmse, testPathNmse, testPriorNmse, testPriorPathNmse;

  // Creates the files empty, in order, up to the first one that cannot be opened;
  // true when all are open.
  bool open();

  // True while every write to every file succeeded (the first failure is reported).
  bool good();

  // Hands every file's buffered lines to the system.
  void flush();

  // Closes every file.
  void close();

 private:
  OutputFile* all[13] = {&movementData,  &testInputs,   &testTargets,   &testPredictions,
                         &trainInputs,   &trainTargets, &report,        &testMse,
                         &testNmse,      &testTrueNmse, &testPathNmse,  &testPriorNmse,
                         &testPriorPathNmse};
};

}  // namespace QV
