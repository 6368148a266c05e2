#include "app/driver.h"

#include "app/run.h"

namespace QV {

// Runs one experiment with the program's arguments: start-up, the steps, the end of run.
int runDriver(int argc, char** argv) {
  Run run;
  if (run.startUp(argc, argv))
    while (run.step()) {
    }
  return run.end();
}

}  // namespace QV
