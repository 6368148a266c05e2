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

 private:
  void start(uint32_t workers);
  void stop();
  void work(uint64_t seen);
  void share();
  bool through(uint32_t helpers) const;
  static void wakeOwner(void* pool);

  std::vector<std::thread> workers;
  std::mutex lock;
  std::condition_variable wake, done;
  std::atomic<uint64_t> generation{0};  // counts the jobs handed out
  std::atomic<uint32_t> next{0};        // next output of the job to take
  std::atomic<uint32_t> checkedOut{0};  // workers through with the job
  QV::HaltHandOff handOff;              // the first halt of the job, for the caller
  bool quit = false;
  long owner = 0;  // process that started the workers (a forked child has none)
  // the job: written by the caller only while every worker waits for the next one
  Job job = nullptr;
  void* context = nullptr;
  uint32_t count = 0;
};
