// invdyn: learns the inverse dynamics of a simulated robot arm online.
#include "app/driver.h"
#include "std/log.h"

// Runs the experiment, then ends the run (log lines, GUI events) while the
// toolkit is still alive, before the process's static objects are destroyed.
int main(int argc, char** argv) {
  int status = QV::runDriver(argc, argv);
  QV::endOfRun();
  return status;
}
