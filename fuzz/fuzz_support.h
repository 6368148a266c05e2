// What every harness shares: a run of a reader that stops through the check frame
// or through a reader's deliberate exit returns to the harness instead of ending
// the fuzzing process, and the inputs of readers that open files by name are
// written to files in one private temporary folder.
//
// A halt reaches haltToHarness through the check frame's halt hook; an exit is
// caught by linking with -Wl,--wrap=exit, which sends every call of exit() in the
// program to __wrap_exit. While a guarded() run is active both unwind the stack
// back to it with a harness-private exception, so that the reader's streams are
// closed and its memory released on the way (a longjmp would leave them behind:
// one file and about 18 KB per halting input, which ends a long run at the file
// limit or the memory limit). exit() is declared not to throw, so after an exit
// only the frames of the harness clean up. Outside guarded() a halt aborts and an
// exit ends the process as usual, so libFuzzer's own exits are untouched.
//
// The one LLVMFuzzerInitialize of every harness is defined with this support: it
// installs the halt hook and starts the library with -nolog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// How a guarded run ended.
enum Outcome { finished = 0, halted = 1, exited = 2 };

// How deep guarded() runs are nested (0: none is active).
extern int guardDepth;

// What a halt or an exit throws while a guarded() run is active.
struct Stop {
  Outcome how;
};

// Runs f() and tells whether it finished, halted or exited.
template <class F>
Outcome guarded(F&& f) {
  Outcome how = finished;
  guardDepth++;
  try {
    f();
  } catch (const Stop& stop) {
    how = stop.how;
  }
  guardDepth--;
  return how;
}

// The path of a file called name in the harness's private temporary folder.
std::string tempPath(const char* name);

// Writes the bytes to the file at path (truncating it).
void writeFile(const std::string& path, const uint8_t* data, size_t size);

// Stops the process as a fault found by the harness: a property of a reader failed.
[[noreturn]] void fault(const char* what);

}  // namespace fuzz
