// invdyn: learns the inverse dynamics of a simulated robot arm online.
#include <iostream>

#include "app/driver.h"
#include "app/settings_table.h"
#include "std/log.h"
#include "std/output_file.h"

// Answers --help and --version without a display and without a log (status 1 when the answer
// could not be written); otherwise runs the experiment, then ends the run (log lines, GUI
// events) while the toolkit is still alive, before the process's static objects are destroyed.
int main(int argc, char** argv) {
  if (QV::helpAsked(argc, argv)) {
    QV::writeHelp(std::cout);
    return QV::standardOutputWritten() ? 0 : 1;
  }
  if (QV::settingsDocumentAsked(argc, argv)) {
    QV::writeSettingsDocument(std::cout);
    return QV::standardOutputWritten() ? 0 : 1;
  }
  if (QV::versionAsked(argc, argv)) {
    std::cout << QV::versionText() << std::endl;
    return QV::standardOutputWritten() ? 0 : 1;
  }
  if (QV::suggestGainsAsked(argc, argv)) return QV::suggestGains(argc, argv);
  int status = QV::runDriver(argc, argv);
  QV::endOfRun();
  return status;
}
