// The output pool: every job runs each of its outputs exactly once and is complete when run
// returns, over many jobs in a row (workers polling) and with pauses between them (workers
// asleep); the default number of threads follows the processors this process may use.
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <thread>
#include <vector>

#include "one_processor.h"
#include "src/lwpr/lwpr_pool.h"

namespace {

// The record of one job: how often each output ran, and the job's number it ran for.
struct Tally {
  std::atomic<uint32_t> runs[100];
  uint32_t jobNumber = 0;
  std::atomic<uint32_t> wrongJob{0};
};

// One output of the job: a little work, then the count (late so that an early return shows).
void countOutput(void* context, uint32_t o) {
  Tally* t = (Tally*)context;
  uint32_t number = t->jobNumber;
  volatile double x = 1;
  for (int i = 0; i < 200 * (int)(o % 8 + 1); i++) x = x * 1.0000001;
  if (number != t->jobNumber) t->wrongJob++;
  t->runs[o]++;
}

}  // namespace

// Table of (threads, outputs, pause between jobs in microseconds): every job's outputs ran
// exactly once when run returns, and no output ran under a later job's number.
TEST(OutputPool, EveryJobRunsEachOutputOnceAndIsDoneOnReturn) {
  struct Case {
    uint32_t threads, outputs, pauseMicros;
  } cases[] = {{2, 2, 0}, {4, 7, 0}, {7, 7, 0}, {16, 3, 0}, {5, 100, 0}, {4, 7, 200}, {7, 7, 1000}};
  for (const Case& c : cases) {
    OutputPool pool;
    Tally tally;
    int jobs = c.pauseMicros ? 60 : 3000;
    for (int k = 0; k < jobs; k++) {
      tally.jobNumber = (uint32_t)k;
      for (uint32_t o = 0; o < c.outputs; o++) tally.runs[o] = 0;
      pool.run(c.threads, c.outputs, countOutput, &tally);
      for (uint32_t o = 0; o < c.outputs; o++)
        ASSERT_EQ(tally.runs[o].load(), 1u) << "output " << o << " of job " << k << ", "
                                           << c.threads << " threads, pause " << c.pauseMicros;
      if (c.pauseMicros) std::this_thread::sleep_for(std::chrono::microseconds(c.pauseMicros));
    }
    EXPECT_EQ(tally.wrongJob.load(), 0u) << c.threads << " threads";
  }
}

// Under an affinity mask of two processors the default is 2, not the machine's core count.
TEST(OutputPool, DefaultThreadsAreTheProcessorsOfTheAffinityMask) {
  cpu_set_t saved, two;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  if (CPU_COUNT(&saved) < 2) GTEST_SKIP() << "fewer than two processors";
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; cpu++)
    if (CPU_ISSET(cpu, &saved)) CPU_SET(cpu, &two), taken++;
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  uint32_t restricted = OutputPool::defaultThreads();
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(restricted, 2u);
}

// On one processor shared by the caller and three workers the helpers bring nothing (they
// wake to closed jobs or wait for the processor inside them): the pool soon allows fewer,
// and every job is still complete.
TEST(OutputPool, FewerHelpersWhileTheyCostMoreThanTheyBring) {
  uint32_t allowed;
  {
    OneProcessor pinned;
    OutputPool pool;  // its workers inherit the one processor
    Tally tally;
    for (int k = 0; k < 2000; k++) {
      tally.jobNumber = (uint32_t)k;
      for (uint32_t o = 0; o < 4; o++) tally.runs[o] = 0;
      pool.run(4, 4, countOutput, &tally);
      for (uint32_t o = 0; o < 4; o++) ASSERT_EQ(tally.runs[o].load(), 1u) << k;
    }
    allowed = pool.helpersAllowed();
  }
  EXPECT_LT(allowed, 3u);
}

// Looks of a machine where a helper never pays (every look with one costs a third of the time
// without a processor): the allowance backs off to the caller alone and tries a helper again
// after 16, 32, 64, ... calm looks, at most 1024; a try that pays brings the wait back to 16.
TEST(HelperAllowance, WaitsTwiceAsLongAfterEachTryThatDoesNotPay) {
  HelperAllowance a;
  const int64_t inside = 1000000;
  a.look(1, 1, inside, inside / 3, 0, 64, 128);  // one helper wanted, and costly
  ASSERT_EQ(a.allowed, 0u);
  std::vector<int> waits;  // calm looks alone before each try
  int looks = 0;
  while (waits.size() < 8) {
    if (a.allowed == 0) {
      a.look(0, 1, 0, 0, 0, 0, 128);  // alone: nothing lost
      looks++;
    } else {
      waits.push_back(looks);
      looks = 0;
      a.look(1, 1, inside, inside / 3, 0, 64, 128);
      EXPECT_EQ(a.allowed, 0u);
    }
  }
  const int expected[] = {16, 32, 64, 128, 256, 512, 1024, 1024};
  for (int i = 0; i < 8; i++) EXPECT_EQ(waits[i], expected[i]) << i;

  // a try that pays (a tenth lost at most, its share run): the next try after 16 calm looks
  while (a.allowed == 0) a.look(0, 1, 0, 0, 0, 0, 128);
  a.look(1, 2, inside, inside / 20, 0, 64, 128);
  EXPECT_EQ(a.calmNeeded, 16u);
}
