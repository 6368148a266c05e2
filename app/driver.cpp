#include "app/driver.h"

#include "app/run.h"
#include "std/log.h"

namespace QV {

// Runs one experiment with the program's arguments: start-up, the steps, the end of run, and
// the log's closing lines while the run still holds its folder.
int runDriver(int argc, char** argv) {
  Run run;
  if (run.startUp(argc, argv))
    while (run.step()) {
    }
  int status = run.end();
  endOfRun();
  return status;
}

}  // namespace QV
