// The check frame: how a condition that must not happen stops the program,
// and the warning line for conditions that can be lived with.
//
//   HALT:<file>:<line>:
//    --- CHECK failed: <message> ---
//
// A halt is the same frame without "CHECK failed: ". After the frame the
// process ends at once (abnormal termination): no destructors, no log lines.
#pragma once

#include <ostream>

namespace QV {

// Starts a halt frame on standard error and returns the stream for the message.
std::ostream& haltBegin(const char* file, int line, bool isCheck);

// Closes the halt frame and ends the process (or hands control to the halt hook).
[[noreturn]] void haltEnd();

// Starts a warning line on standard error ("file:line: ") and returns the stream.
std::ostream& warningBegin(const char* file, int line);

// Ends the warning line.
void warningEnd();

// A function called by haltEnd, after the frame is printed, instead of aborting;
// it must not return (a fuzzing harness longjmps out of it, the Python module
// throws). Null means abort.
using HaltHook = void (*)();
void setHaltHook(HaltHook hook);

// The message of the halt in progress, as its frame shows it between " --- "
// and " --- " (with "CHECK failed: " for a check); for the halt hook.
const char* haltMessage();

}  // namespace QV

// Stops with "CHECK failed: msg" unless cond holds; msg is a stream expression.
#define QV_CHECK_AT(file, cond, msg)                          \
  do {                                                        \
    if (__builtin_expect(!(cond), 0)) {                       \
      ::QV::haltBegin(file, __LINE__, true) << msg;           \
      ::QV::haltEnd();                                        \
    }                                                         \
  } while (0)

// Stops with msg, without "CHECK failed: ".
#define QV_HALT_AT(file, msg)                                 \
  do {                                                        \
    ::QV::haltBegin(file, __LINE__, false) << msg;            \
    ::QV::haltEnd();                                          \
  } while (0)

// Prints "file:line: msg" on standard error and goes on.
#define QV_WARNING_AT(file, msg)                              \
  do {                                                        \
    ::QV::warningBegin(file, __LINE__) << msg;                \
    ::QV::warningEnd();                                       \
  } while (0)

#define QV_CHECK(cond, msg) QV_CHECK_AT(__FILE__, cond, msg)
#define QV_HALT(msg) QV_HALT_AT(__FILE__, msg)
#define QV_WARNING(msg) QV_WARNING_AT(__FILE__, msg)
