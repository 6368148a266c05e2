// A small pool of worker threads that runs one job over the outputs of the
// model: job(context, o) for o = 0 .. count-1, each output on one thread, the
// caller working as one of them. A halt in the job on any of its threads is
// raised on the caller's thread once every worker is through with the job.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "std/check.h"

// How many helpers the pool allows, from a look at what they cost and brought every 64 jobs.
struct HelperAllowance {
  uint32_t allowed = ~0u;    // helpers allowed
  uint32_t calmLooks = 0;    // looks in a row at which the helpers cost nothing
  uint32_t calmNeeded = 16;  // calm looks before one more helper is tried
  bool trying = false;       // the last look allowed one more helper

  // one look at 64 jobs of `helpers' helpers (`wanted' at most): the nanoseconds the jobs'
  // threads spent sharing outputs and went without a processor in it, the helpers' wake-ups to a
  // closed job, the outputs they ran, and the jobs' outputs
  void look(uint32_t helpers, uint32_t wanted, int64_t inside, int64_t lost, uint32_t idle,
            uint64_t ran, uint64_t outputs);
};

class OutputPool {
 public:
  typedef void (*Job)(void* context, uint32_t o);

  OutputPool() {}
  OutputPool(const OutputPool&) {}  // a copy starts without workers of its own
  OutputPool& operator=(const OutputPool&) { return *this; }
  ~OutputPool();

  // Runs job(context, o) for every o < count on at most `threads` threads and returns
  // when all are done.
  void run(uint32_t threads, uint32_t count, Job job, void* context);

  // Threads a model uses when no number is set: the processors this process may run on
  // (its affinity mask), at least 1.
  static uint32_t defaultThreads();

  // Helpers (threads besides the caller) the pool lets a job use at most, now.
  uint32_t helpersAllowed() const { return allowance.allowed; }

 private:
  void start(uint32_t workers);
  void stop();
  void work(uint32_t seen, uint32_t self, uint32_t threads);
  uint32_t share(uint32_t self, uint32_t threads);
  void waitForJob(uint32_t seen);
  bool enter(uint32_t seen);
  void leave();
  void waitForWorkers();
  bool through() const;
  static void wakeOwner(void* pool);
  void adapt(uint32_t helpers, uint32_t wanted, uint32_t outputs);

  std::vector<std::thread> workers;
  std::mutex lock;
  std::condition_variable done;
  // the job in one word: its generation (bits 32-63, counts the jobs handed out), whether it
  // is closed (bit 31: the caller has finished its share, no worker joins any more) and the
  // workers inside it (bits 0-30)
  std::atomic<uint64_t> state{0};
  std::atomic<uint32_t> published{0};  // the generation again: the word sleeping workers wait on
  std::atomic<uint32_t> sleepers{0};   // workers asleep (or about to be) until the next job
  std::atomic<uint32_t> taken[64] = {};  // per output: the generation of the job that took it
  std::atomic<uint32_t> next{0};       // first output of the job beyond the taken marks
  std::atomic<bool> quit{false};
  std::atomic<uint32_t> joining{0};  // workers 1 .. joining may join the current job
  QV::HaltHandOff handOff;  // the first halt of the job, for the caller
  // what the helpers cost without bringing anything, summed by the workers since the last look:
  // their time inside jobs, the part of it they had no processor, and wake-ups to a closed job
  std::atomic<int64_t> insideNanos{0}, lostNanos{0};
  std::atomic<uint32_t> idleWakes{0};
  std::atomic<uint64_t> helperOutputs{0};  // outputs the helpers ran
  uint64_t outputsSeen = 0;                 // outputs of the jobs since the last look
  HelperAllowance allowance;  // helpers allowed, lowered while they cost more than they bring
  uint32_t jobsSeen = 0;      // jobs since the last look
  long owner = 0;  // process that started the workers (a forked child has none)
  // the job: written by the caller only while no worker is inside a job
  Job job = nullptr;
  void* context = nullptr;
  uint32_t count = 0;
};
