// The output pool hands a halt on any of its threads to the caller: one frame,
// the caller's halt actions, the caller's hook, and a pool that goes on working
// when the hook leaves by throwing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "src/lwpr/lwpr_pool.h"
#include "std/check.h"
#include "test_support.h"

namespace {

// A job whose outputs halt on chosen threads. The caller's output waits until a
// worker has taken one, so a worker surely runs an output of the job.
struct HaltingJob {
  std::thread::id caller = std::this_thread::get_id();
  bool haltOnWorker = true, haltOnCaller = false, usage = false;
  std::atomic<bool> workerStarted{false};
  std::atomic<uint32_t> ran{0};
};

// One output of a HaltingJob: counts itself, halts where the job says.
void haltingOutput(void* context, uint32_t o) {
  HaltingJob& job = *(HaltingJob*)context;
  job.ran.fetch_add(1);
  bool onCaller = std::this_thread::get_id() == job.caller;
  if (onCaller) {
    while (!job.workerStarted.load()) std::this_thread::yield();
  } else {
    job.workerStarted.store(true);
  }
  if (onCaller ? job.haltOnCaller : job.haltOnWorker) {
    if (job.usage) QV_USAGE_HALT("output " << o << (onCaller ? " on the caller" : " on a worker"));
    QV_HALT("output " << o << (onCaller ? " on the caller" : " on a worker"));
  }
}

// A halt action that names its thread's role on standard error.
void writeContext(void* context) { fprintf(stderr, "action %s\n", (const char*)context); }

// The frame of a halt in haltingOutput, with the message pattern.
std::string frame(const std::string& message) {
  return "HALT:tests/lwpr/lwpr_pool_halt_test.cpp:[0-9]+:\n --- " + message + " --- \n";
}

// Runs a job of two outputs on two threads, the caller holding a halt action.
void runHaltingJob(bool onCaller, bool usage) {
  static char caller[] = "of the caller";
  QV::addHaltAction(writeContext, caller);
  OutputPool pool;
  HaltingJob job;
  job.haltOnCaller = onCaller;
  job.usage = usage;
  pool.run(2, 2, haltingOutput, &job);
  fprintf(stderr, "the job returned\n");
  _exit(0);
}

struct HaltCase {
  const char* name;
  bool onCaller, usage;
  int status;
  const char* message;  // pattern of the one frame's message
};

// A halt on a worker (and on the caller at the same time) ends the process from the
// caller: one frame, the caller's actions, the halt's status.
TEST(OutputPoolDeath, HaltOnAWorkerEndsTheProcessThroughTheCaller) {
  const HaltCase cases[] = {
      {"worker", false, false, 1, "output [01] on a worker"},
      {"worker, a usage mistake", false, true, 2, "output [01] on a worker"},
      {"worker and caller", true, false, 1, "output [01] on (a worker|the caller)"},
  };
  for (const HaltCase& c : cases)
    EXPECT_EXIT(runHaltingJob(c.onCaller, c.usage), testing::ExitedWithCode(c.status),
                "^" + frame(c.message) + "action of the caller\n$")
        << c.name;
}

// A hook that throws the message, as the Python module's does.
void throwMessage(const std::string& message) { throw message; }

// Halts in jobs under a throwing hook, then a job without halts; reports on standard error.
void runJobsUnderAThrowingHook() {
  static char caller[] = "of the caller";
  QV::setHaltHook(throwMessage);
  QV::addHaltAction(writeContext, caller);
  OutputPool pool;
  for (int round = 0; round < 2; round++) {
    HaltingJob job;
    job.haltOnCaller = round == 1;
    try {
      pool.run(3, 3, haltingOutput, &job);
      fprintf(stderr, "no halt came back\n");
    } catch (const std::string& message) {
      fprintf(stderr, "caught %s after %u outputs\n", message.c_str(), job.ran.load());
    }
  }
  HaltingJob quiet;
  quiet.haltOnWorker = false;
  pool.run(3, 3, haltingOutput, &quiet);
  fprintf(stderr, "quiet job ran %u outputs\n", quiet.ran.load());
  _exit(0);
}

// Under a throwing hook the halt comes back to the caller, once, after every output of
// the job that a thread took has ended (a halt on the caller closes the job: an output no
// thread had taken yet is left undone); the workers live on and run the next job.
TEST(OutputPoolDeath, ThrowingHookBringsTheHaltBackToTheCaller) {
  EXPECT_EXIT(runJobsUnderAThrowingHook(), testing::ExitedWithCode(0),
              "^" + frame("output [0-2] on a worker") + "action of the caller\n" +
                  "caught output [0-2] on a worker after 3 outputs\n" +
                  frame("output [0-2] on (a worker|the caller)") + "action of the caller\n" +
                  "caught output [0-2] on (a worker|the caller) after [23] outputs\n" +
                  "quiet job ran 3 outputs\n$");
}

}  // namespace
