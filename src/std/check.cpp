#include "std/check.h"

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace QV {

static HaltHook haltHook = nullptr;

// The frame of the halt in progress is composed here (one per thread), so that
// the hook can hand its message on; messageStart is where the message begins.
static thread_local std::ostringstream frame;
static thread_local std::string message;
static thread_local size_t messageStart = 0;

// Starts a halt frame and returns the stream for the message.
std::ostream& haltBegin(const char* file, int line, bool isCheck) {
  frame.str("");
  frame.clear();
  frame << "HALT:" << file << ":" << line << ":\n --- ";
  messageStart = frame.str().size();
  if (isCheck) frame << "CHECK failed: ";
  return frame;
}

// Prints the frame on standard error and ends the process (or hands control to the hook).
void haltEnd() {
  std::string text = frame.str();
  message = text.substr(messageStart);
  std::cerr << text << " --- " << std::endl;
  if (haltHook) haltHook();
  std::abort();
}

// The message of the halt in progress.
const char* haltMessage() { return message.c_str(); }

// Starts a warning line on standard error.
std::ostream& warningBegin(const char* file, int line) {
  std::cerr << file << ":" << line << ": ";
  return std::cerr;
}

// Ends the warning line.
void warningEnd() { std::cerr << std::endl; }

// Installs the function that haltEnd calls instead of aborting.
void setHaltHook(HaltHook hook) { haltHook = hook; }

}  // namespace QV
