// Once a model has its receptive fields, learning and prediction allocate no
// memory: the global operator new of this test program counts every call.
#include "../std/new_counter.h"
#include "lwpr_fixture.h"
#include "one_processor.h"
#include "src/lwpr/lwpr_pool.h"

#include <sched.h>

#include <atomic>

using QVTest::newCalls;
using namespace LwprTest;
using QV::arr;

// The shape of the model: receptive fields and projections of every output.
static long structure(LwprModel& m) {
  long s = 0;
  for (uint32_t o = 0; o < m.outDim; o++) {
    s = s * 1000 + m.rfCount(o);
    for (uint32_t k = 0; k < m.rfCount(o); k++) s += 1000000L * m.rfs(o)(k).R;
  }
  return s;
}

// A driver-like model: 9 inputs with divisors, 3 outputs, one-row batches; on one thread and
// on three.
TEST(LwprAllocation, NoneOnceTheFieldsExist) {
  configure({});
  for (int threads : {1, 3}) {
    LwprModel m(configured());
    m.threads = threads;
    m.normalization.resize(9);
    for (uint32_t i = 0; i < 9; i++) m.normalization(i) = i % 3 ? 10 : 2;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-1, 1);
    arr x(1, 9), y(1, 3);
    auto sample = [&]() {
      for (uint32_t i = 0; i < 9; i++) x(0, i) = 2 * u(rng);
      for (uint32_t o = 0; o < 3; o++) y(0, o) = std::sin(x(0, o) + x(0, o + 3)) + 0.1 * o;
    };
    long start = newCalls;
    for (int k = 0; k < 1500; k++) {
      sample();
      m.learn(x, y);
    }
    EXPECT_GT(newCalls, start);  // creating the fields did allocate
    arr M = m.rfs(0)(0).M;

    // learning: no allocation whenever no field or projection came or went
    int quiet = 0;
    for (int k = 0; k < 300; k++) {
      sample();
      long shape = structure(m), calls = newCalls;
      m.learn(x, y);
      if (structure(m) == shape) {
        EXPECT_EQ(newCalls, calls) << "sample " << k;
        quiet++;
      }
    }
    EXPECT_GT(quiet, 250);
    EXPECT_GT(relativeDifference(m.rfs(0)(0).M, M), 0);  // the metrics were adapting

    // prediction of one input and of a batch into arrays of the right size
    arr single, batch, rows(5, 9);
    rows = 0.3;
    m.predict(x.subarray(0), single);
    m.predict(rows, batch);
    long calls = newCalls;
    for (int k = 0; k < 20; k++) {
      sample();
      m.predict(x.subarray(0), single);
      m.predict(rows, batch);
    }
    EXPECT_EQ(newCalls, calls);
  }
}

// An output of a job that only counts itself.
static void countOne(void* context, uint32_t) { ((std::atomic<uint32_t>*)context)->fetch_add(1); }

// On one processor the pool's helpers cost more than they bring and it allows fewer of them;
// the change starts or stops no thread, so that the jobs allocate nothing.
TEST(LwprAllocation, NoneWhenThePoolAllowsFewerHelpers) {
  long calls = 0;
  uint32_t allowed;
  {
    OneProcessor pinned;
    OutputPool pool;  // its workers inherit the one processor
    std::atomic<uint32_t> ran{0};
    for (int k = 0; k < 2000; k++) {
      pool.run(4, 4, countOne, &ran);
      if (k == 0) calls = newCalls;  // the workers are started
    }
    allowed = pool.helpersAllowed();
    EXPECT_EQ(newCalls, calls);
    EXPECT_EQ(ran.load(), 8000u);
  }
  EXPECT_LT(allowed, 3u);  // the allowance did change
}
