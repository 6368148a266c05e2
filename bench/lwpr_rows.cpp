// Learns the rows of two arrays in their tagged text form with a fresh model of
// the command line's settings, `repeats' times, and prints the wall and processor
// seconds of each learn (the files are read once, before the first).
//
//   lwpr_rows INPUTS TARGETS [-repeats k] [-tag value ...]
#include <time.h>

#include <chrono>
#include <fstream>
#include <iostream>

#include "app/learner_reader.h"
#include "array/array_text.h"
#include "src/lwpr/lwpr.h"
#include "std/check.h"
#include "std/log.h"
#include "std/parameter.h"

// Processor seconds used by this thread.
static double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

// Reads one array in its tagged text form from a file.
static void readArray(QV::arr& a, const char* name) {
  std::ifstream is;
  QV::openInputFile(is, name);
  QV::read(is, a);
  QV_CHECK(!is.fail() && a.nd() == 2, "file `" << name << "' holds no matrix");
}

int main(int argc, char** argv) {
  QV::startup(argc, argv);
  QV_CHECK(argc >= 3, "usage: lwpr_rows INPUTS TARGETS [-repeats k] [-tag value ...]");
  QV::arr X, Y;
  readArray(X, argv[1]);
  readArray(Y, argv[2]);
  int repeats = QV::Parameter<int>("repeats", 3)();
  for (int k = 0; k < repeats; k++) {
    LwprModel model(QV::readLwprSettings());
    auto start = std::chrono::steady_clock::now();
    double processorStart = threadSeconds();
    model.learn(X, Y);
    double processor = threadSeconds() - processorStart;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << wall << " s, " << processor << " s processor, " << model.rfCount(0)
              << " receptive fields of output 0" << std::endl;
  }
  return 0;
}
