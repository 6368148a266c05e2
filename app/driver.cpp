#include "app/driver.h"

#include <iostream>
#include <string>

#include "array/array.h"
#include "std/log.h"
#include "std/parameter.h"

namespace QV {

// Runs one experiment with the program's arguments; returns the exit status.
int runDriver(int argc, char** argv) {
  // 1. library start-up
  startup(argc, argv);

  // 2. settings of the run
  Parameter<double> step("step", 0.01);
  step();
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

  // 8. iteration length
  Parameter<long> iterationLength("iteration_length", 40);
  iterationLength();

  // step loop
  for (unsigned int j = 0;; j++) {
    if (j % 1000 == 0) std::cout << j << std::endl;
    if (j == simulationLength()) break;
  }
  return 0;
}

}  // namespace QV
