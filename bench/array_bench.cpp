// weightedSquaredDistance (d formed on the fly) against the literal form
// difference (d, a, b) followed by scalarProduct (g, d, d), for n inputs; and the
// writing of one data-file line of 13 arrays of n numbers (a movement_data line).
#include <benchmark/benchmark.h>

#include <random>
#include <sstream>

#include "array/array_math.h"
#include "array/array_text.h"

// g, a and b of n inputs with values in [-1, 1].
static void fill(QV::arr& g, QV::arr& a, QV::arr& b, uint32_t n) {
  std::mt19937 random(1);
  std::uniform_real_distribution<double> u(-1, 1);
  g.resize(n, n);
  a.resize(n);
  b.resize(n);
  for (double* p = g.elements; p != g.elementsEnd; ++p) *p = u(random);
  for (uint32_t i = 0; i < n; i++) a(i) = u(random), b(i) = u(random);
}

static void BM_WeightedSquaredDistance(benchmark::State& state) {
  QV::arr g, a, b;
  fill(g, a, b, (uint32_t)state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(QV::weightedSquaredDistance(g, a, b));
}

static void BM_WeightedSquaredDistanceLiteral(benchmark::State& state) {
  QV::arr g, a, b;
  fill(g, a, b, (uint32_t)state.range(0));
  for (auto _ : state) {
    QV::arr d;
    QV::difference(d, a, b);
    benchmark::DoNotOptimize(QV::scalarProduct(g, d, d));
  }
}

static void BM_WriteDataLine(benchmark::State& state) {
  QV::arr g, a, b;
  fill(g, a, b, (uint32_t)state.range(0));
  std::ostringstream os;
  for (auto _ : state) {
    os.seekp(0);
    QV::writeDataLine(os, {&a, &b, &a, &b, &a, &b, &a, &b, &a, &b, &a, &b, &a});
  }
}

BENCHMARK(BM_WriteDataLine)->Arg(3)->Arg(7);
BENCHMARK(BM_WeightedSquaredDistance)->Arg(3)->Arg(9)->Arg(21);
BENCHMARK(BM_WeightedSquaredDistanceLiteral)->Arg(3)->Arg(9)->Arg(21);
BENCHMARK_MAIN();
