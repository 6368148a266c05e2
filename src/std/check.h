// The check frame: how a condition that must not happen stops the program,
// and the warning line for conditions that can be lived with.
//
//   HALT:<file>:<line>:
//    --- CHECK failed: <message> ---
//
// A halt is the same frame without "CHECK failed: ". After the frame the
// registered halt actions run (flushing the run's data files), then the halt
// hook, if any, gets the message; then the process ends at once with status 1
// (a mistake in the command line or the settings found at start-up: status 2),
// without destructors and without the log's closing lines, and leaves no core.
#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>

namespace QV {

// Starts a halt frame and returns the stream for the message.
std::ostream& haltBegin(const char* file, int line, bool isCheck);

// Writes the halt frame to standard error, runs the halt actions, calls the halt
// hook with the message and ends the process with the status.
[[noreturn]] void haltEnd(int status = 1);

// Starts a warning line on standard error ("file:line: ") and returns the stream.
std::ostream& warningBegin(const char* file, int line);

// Ends the warning line.
void warningEnd();

// A function that haltEnd calls with the frame's message ("CHECK failed: ..." for
// a check) before the process ends; it may leave by throwing (a fuzzing harness or
// a scripting module does). If it returns, the process ends. Null: no hook.
using HaltHook = void (*)(const std::string& message);
void setHaltHook(HaltHook hook);

// An action that a halt runs before its hook, such as flushing the data files of
// a run; each runs once per halt, in the order they were added. A halt runs the
// actions that its own thread added.
using HaltAction = void (*)(void* context);
void addHaltAction(HaltAction action, void* context);
void removeHaltAction(HaltAction action, void* context);

// The hand-off of halts from the threads that share a piece of work to the thread
// that owns it (a worker pool and its caller). While a thread shares the work
// (shareWork), a halt on it is not the end of the process: the first halt of
// the work is kept here (frame head, message, status), later ones are dropped,
// and the hook, if any, is called (a throw leaves the share; the pool catches
// it). A worker whose hook returns, or that has no hook, parks for good. Once
// the share is through, the owner raises the kept halt on its own thread, so
// the frame is printed once and the owner's halt actions and hook run there.
// A hook that throws must throw on every thread: a parked worker never returns.
class HaltHandOff {
 public:
  // Forgets the halt of the previous work (allocates nothing).
  void clear();
  // Whether a halt is kept (completely written).
  bool holds() const { return state.load() == kept; }
  // Workers parked by a halt: they will never check out of the work.
  uint32_t parkedCount() const { return parked.load(); }
  // A function run on a worker once it has parked (such as waking the owner).
  void onPark(void (*function)(void* context), void* context);
  // Ends the process (or leaves by the hook's throw) with the kept halt, on this thread.
  [[noreturn]] void raise();

 private:
  friend void haltEnd(int status);
  // Keeps the halt unless one is kept already; waits until the kept one is written.
  void keep(const std::string& head, const std::string& message, int status);
  // Counts this worker as parked, runs the park function and sleeps for good.
  [[noreturn]] void park();

  enum { empty, writing, kept };
  std::atomic<int> state{empty};
  std::atomic<uint32_t> parked{0};
  std::string head, message;
  int status = 1;
  void (*parkFunction)(void* context) = nullptr;
  void* parkContext = nullptr;
};

// Marks this thread as sharing the work of handOff's owner (owner: it is the owner
// itself, whose halt with no hook raises the kept halt at once); null: halts of this
// thread end the process again.
void shareWork(HaltHandOff* handOff, bool owner);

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

// Stops with msg, without "CHECK failed: ", and exit status 2: a mistake of the
// person who started the program (a setting, an option, a file named by them).
#define QV_USAGE_HALT_AT(file, msg)                           \
  do {                                                        \
    ::QV::haltBegin(file, __LINE__, false) << msg;            \
    ::QV::haltEnd(2);                                         \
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
#define QV_USAGE_HALT(msg) QV_USAGE_HALT_AT(__FILE__, msg)
