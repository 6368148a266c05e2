#include "std/check.h"

#include <cstdlib>
#include <iostream>

namespace QV {

static HaltHook haltHook = nullptr;
static HaltCleanup haltCleanups[4] = {nullptr, nullptr, nullptr, nullptr};

// Starts a halt frame on standard error and returns the stream for the message.
std::ostream& haltBegin(const char* file, int line, bool isCheck) {
  std::cerr << "HALT:" << file << ":" << line << ":\n --- ";
  if (isCheck) std::cerr << "CHECK failed: ";
  return std::cerr;
}

// Closes the halt frame and ends the process (or hands control to the hook).
void haltEnd() {
  std::cerr << " --- " << std::endl;
  for (HaltCleanup& cleanup : haltCleanups)
    if (cleanup) cleanup();
  if (haltHook) haltHook();
  std::abort();
}

// Starts a warning line on standard error.
std::ostream& warningBegin(const char* file, int line) {
  std::cerr << file << ":" << line << ": ";
  return std::cerr;
}

// Ends the warning line.
void warningEnd() { std::cerr << std::endl; }

// Adds a function that haltEnd calls before the process ends; stops when all places are taken.
void addHaltCleanup(HaltCleanup cleanup) {
  for (HaltCleanup& c : haltCleanups)
    if (!c || c == cleanup) {
      c = cleanup;
      return;
    }
  QV_HALT("addHaltCleanup: no place left");
}

// Installs the function that haltEnd calls instead of aborting.
void setHaltHook(HaltHook hook) { haltHook = hook; }

}  // namespace QV
