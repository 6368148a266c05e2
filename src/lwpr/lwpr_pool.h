// A small pool of worker threads that runs one job over the outputs of the
// model: job(context, o) for o = 0 .. count-1, each output on one thread, the
// caller working as one of them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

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

 private:
  void start(uint32_t workers);
  void stop();
  void work(uint32_t seen, uint32_t self, uint32_t threads);
  void share(uint32_t self, uint32_t threads);
  void waitForJob(uint32_t seen);
  bool enter(uint32_t seen);
  void leave();
  void waitForWorkers();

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
  long owner = 0;  // process that started the workers (a forked child has none)
  // the job: written by the caller only while no worker is inside a job
  Job job = nullptr;
  void* context = nullptr;
  uint32_t count = 0;
};
