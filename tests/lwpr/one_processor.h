// Pins the calling thread (and the threads it starts) to the first processor of its affinity
// mask for as long as the object lives; the mask is put back after.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>

struct OneProcessor {
  cpu_set_t saved;

  // the first processor of the mask, alone
  OneProcessor() {
    EXPECT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
      if (CPU_ISSET(cpu, &saved)) {
        CPU_SET(cpu, &one);
        break;
      }
    EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  }

  // the mask as it was
  ~OneProcessor() { EXPECT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0); }
};
