// What the output pool brings on this machine: wall time per job of 7 outputs of equal,
// fixed work (a chain of multiplies and adds, about 4, 45 and 400 us an output on the
// development machine) for 1, 2, 4 and 7 threads, the jobs back to back or each after a serial
// stretch of the caller as long as one output's work (as a run's physics and files sit between
// its learns). With perfect threads a job of 7 outputs takes 7 / threads outputs' time; the rows
// show how far the hand-off (waking or polling workers) and the machine's scheduling keep the
// pool from that. Two figures of the machine itself, with no pool: the share of their wall time
// that plain threads computing side by side go without a processor, and how long after one
// futex call the last of several sleeping threads runs.
#include <benchmark/benchmark.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <thread>
#include <vector>

#include "src/lwpr/lwpr_pool.h"

namespace {

// A dependent chain of `steps' multiply-adds from x: work the compiler cannot drop or split.
double chain(double x, int64_t steps) {
  for (int64_t i = 0; i < steps; i++) x = x * 0.999999 + 1e-7;
  return x;
}

struct Work {
  int64_t steps;
  double out[8];
};

// One output's share of a job: its chain.
void runOutput(void* context, uint32_t o) {
  Work& w = *(Work*)context;
  w.out[o] = chain(w.out[o], w.steps);
}

// Jobs of 7 outputs on range(0) threads, each output range(1) steps long; range(2) = 1 puts a
// serial stretch of the same length before every job.
void poolJob(benchmark::State& state) {
  uint32_t threads = (uint32_t)state.range(0);
  bool gap = state.range(2) != 0;
  Work w{state.range(1), {1, 1, 1, 1, 1, 1, 1, 1}};
  OutputPool pool;
  double serial = 1;
  for (auto _ : state) {
    if (gap) serial = chain(serial, w.steps);
    pool.run(threads, 7, runOutput, &w);
  }
  benchmark::DoNotOptimize(serial);
  benchmark::DoNotOptimize(w.out[0]);
  state.counters["helpers_allowed"] = pool.helpersAllowed() > 64 ? -1 : pool.helpersAllowed();
  state.SetLabel(gap ? "after a serial stretch" : "back to back");
}

// Nanoseconds of a clock.
int64_t nanos(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

// range(0) plain threads, each computing 200 chunks of range(1) steps; lost_percent = the share of
// their summed wall time inside the chunks that they had no processor (wall - thread CPU time).
void threadsWithoutProcessor(benchmark::State& state) {
  uint32_t threads = (uint32_t)state.range(0);
  int64_t steps = state.range(1);
  std::atomic<int64_t> wall{0}, cpu{0};
  for (auto _ : state) {
    std::vector<std::thread> pool;
    for (uint32_t t = 0; t < threads; t++)
      pool.emplace_back([&] {
        double x = 1;
        for (int k = 0; k < 200; k++) {
          int64_t w = nanos(CLOCK_MONOTONIC), c = nanos(CLOCK_THREAD_CPUTIME_ID);
          x = chain(x, steps);
          wall += nanos(CLOCK_MONOTONIC) - w;
          cpu += nanos(CLOCK_THREAD_CPUTIME_ID) - c;
        }
        benchmark::DoNotOptimize(x);
      });
    for (std::thread& t : pool) t.join();
  }
  state.counters["lost_percent"] = 100.0 * (double)(wall - cpu) / (double)wall;
}

// range(0) threads asleep on one futex word; an iteration wakes them all with one call and
// waits until every one has run: its time is that of the last one to run (manual time), and
// call_us the mean time of the wake call itself.
void wakeSleepers(benchmark::State& state) {
  uint32_t threads = (uint32_t)state.range(0);
  std::atomic<uint32_t> word{0}, asleep{0}, ran{0};
  std::atomic<bool> quit{false};
  std::vector<std::thread> pool;
  for (uint32_t t = 0; t < threads; t++)
    pool.emplace_back([&] {
      for (uint32_t seen = 0; !quit;) {
        asleep++;
        while (word.load() == seen && !quit)
          syscall(SYS_futex, (uint32_t*)&word, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
        asleep--;
        seen = word.load();
        ran++;
      }
    });
  double callSum = 0;
  for (auto _ : state) {
    while (asleep.load() != threads) std::this_thread::sleep_for(std::chrono::microseconds(50));
    ran = 0;
    int64_t start = nanos(CLOCK_MONOTONIC);
    word++;
    syscall(SYS_futex, (uint32_t*)&word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    callSum += (double)(nanos(CLOCK_MONOTONIC) - start);
    while (ran.load() != threads) {
    }
    state.SetIterationTime((double)(nanos(CLOCK_MONOTONIC) - start) * 1e-9);
  }
  quit = true;
  word++;
  syscall(SYS_futex, (uint32_t*)&word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  for (std::thread& t : pool) t.join();
  state.counters["call_us"] = callSum * 1e-3 / (double)state.iterations();
}

}  // namespace

// steps: 1600, 16000, 160000 dependent multiply-and-add steps (about 2.7 ns each)
BENCHMARK(poolJob)
    ->ArgsProduct({{1, 2, 4, 7}, {1600, 16000, 160000}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(threadsWithoutProcessor)
    ->ArgsProduct({{1, 7}, {16000, 160000}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(wakeSleepers)->Arg(1)->Arg(6)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
