// ns per `learn' (one sample) and per `predict' (one input) of the sparse-spectrum
// model at D = 250, 500, 1000 features and n = 9, 21 inputs (n / 3 outputs, as
// for a 3- and a 7-joint arm). A prediction right after a sample has stale
// weights and takes one forward substitution; once the weights are computed
// (as for the rows of an evaluation) it is a product with the weights.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "src/ssgp/ssgp.h"

namespace {

// Samples of a smooth map from n inputs in [-2, 2] to n / 3 outputs.
struct Samples {
  std::vector<QV::arr> x, y;
  Samples(uint32_t n, int count) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> uniform(-2, 2);
    for (int k = 0; k < count; k++) {
      QV::arr a(n), b(n / 3);
      for (uint32_t i = 0; i < n; i++) a(i) = uniform(rng);
      for (uint32_t o = 0; o < n / 3; o++) b(o) = std::sin(a(3 * o) + a(3 * o + 1)) + 0.1 * a(3 * o + 2);
      x.push_back(a);
      y.push_back(b);
    }
  }
};

// A model of n inputs and D features that has learned 200 samples.
SparseSpectrumGp warmedModel(uint32_t n, uint32_t D, const Samples& s) {
  SparseSpectrumGp gp;
  QV::arr scales(1);
  scales(0) = 3;
  gp.init(n, n / 3, D, scales, 1e-2, 1, 1);
  for (int k = 0; k < 200; k++) gp.learn(s.x[k], s.y[k]);
  return gp;
}

// One sample: features, rank-one update of the factor and of z.
void learn(benchmark::State& state) {
  uint32_t D = (uint32_t)state.range(0), n = (uint32_t)state.range(1);
  Samples s(n, 1000);
  SparseSpectrumGp gp = warmedModel(n, D, s);
  size_t k = 0;
  for (auto _ : state) {
    gp.learn(s.x[k], s.y[k]);
    k = (k + 1) % s.x.size();
  }
}

// One input, right after a sample (stale weights: features, R' v = phi, v' z) or with current
// weights (features, phi' w).
void predictOne(benchmark::State& state, bool stale) {
  uint32_t D = (uint32_t)state.range(0), n = (uint32_t)state.range(1);
  Samples s(n, 1000);
  SparseSpectrumGp gp = warmedModel(n, D, s);
  if (!stale) gp.computeWeights();
  QV::arr y;
  size_t k = 0;
  for (auto _ : state) {
    if (stale) gp.weightsCurrent = false;
    gp.predict(s.x[k], y);
    benchmark::DoNotOptimize(y.elements);
    k = (k + 1) % s.x.size();
  }
}

// One input right after a sample.
void predictStale(benchmark::State& state) { predictOne(state, true); }

// One input with current weights.
void predictFresh(benchmark::State& state) { predictOne(state, false); }

// The weights of every output by back substitution, once per batch of predictions.
void computeWeights(benchmark::State& state) {
  uint32_t D = (uint32_t)state.range(0), n = (uint32_t)state.range(1);
  Samples s(n, 1000);
  SparseSpectrumGp gp = warmedModel(n, D, s);
  for (auto _ : state) {
    gp.computeWeights();
    benchmark::DoNotOptimize(gp.weights.elements);
  }
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int n : {9, 21})
    for (int D : {250, 500, 1000}) b->Args({D, n});
  b->ArgNames({"D", "n"});
}

BENCHMARK(learn)->Apply(sizes);
BENCHMARK(predictStale)->Apply(sizes);
BENCHMARK(predictFresh)->Apply(sizes);
BENCHMARK(computeWeights)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
