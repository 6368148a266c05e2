// ns per `learn' (one sample, 3 outputs, warmed model) and per `predict' for
// 3, 9 and 21 inputs, with the metric update in its literal O(n^4) form and
// in its closed O(n^3) form.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>

#include "src/lwpr/lwpr.h"
#include "std/log.h"

namespace {

// Samples of a smooth map from n inputs in [-h, h] to 3 outputs, h = 9 / sqrt(n): the mean
// squared distance of two inputs, 2 n h^2 / 3, is the same for every n, and wide enough that
// the model keeps dozens of receptive fields per output, so that learning and prediction scan
// fields that are far away, as in a real run.
struct Samples {
  std::vector<QV::arr> x, y;
  Samples(uint32_t n, int count, unsigned seed) {
    std::mt19937 rng(seed);
    double h = 9 / std::sqrt((double)n);
    std::uniform_real_distribution<double> uniform(-h, h);
    for (int k = 0; k < count; k++) {
      QV::arr a(n), b(3);
      for (uint32_t i = 0; i < n; i++) a(i) = uniform(rng);
      for (uint32_t o = 0; o < 3; o++) {
        double s = 0;
        for (uint32_t i = 0; i < n; i++) s += std::sin((o + 1) * a(i) + i);
        b(o) = s / n;
      }
      x.push_back(a);
      y.push_back(b);
    }
  }
};

// A model of n inputs trained on 600 samples (every receptive field's metric is
// adapting by then); each benchmark works on a copy of its own.
const LwprModel& warmedModel(uint32_t n) {
  static std::map<uint32_t, std::unique_ptr<LwprModel>> models;
  if (!models.count(n)) {
    static bool started = false;
    if (!started) {
      static char name[] = "lwpr_bench", nolog[] = "-nolog", verbosity[] = "-verbosity",
                  zero[] = "0";
      static char* args[] = {name, nolog, verbosity, zero, nullptr};
      QV::startup(4, args);
      started = true;
    }
    models[n].reset(new LwprModel);
    Samples warm(n, 600, 7);
    for (size_t k = 0; k < warm.x.size(); k++) models[n]->learn(warm.x[k], warm.y[k]);
  }
  return *models[n];
}

// Learns one sample per iteration on a copy of the warmed model.
void learnOne(benchmark::State& state) {
  uint32_t n = (uint32_t)state.range(0);
  LwprModel m = warmedModel(n);
  m.literalMetric = state.range(1) != 0;
  Samples more(n, 256, 11);
  size_t k = 0;
  for (auto _ : state) {
    m.learn(more.x[k], more.y[k]);
    k = (k + 1) % more.x.size();
  }
  state.counters["rfs"] = m.rfCount(0) + m.rfCount(1) + m.rfCount(2);
  state.SetLabel(m.literalMetric ? "literal" : "fast");
}

// Predicts the 3 outputs of one input per iteration.
void predictOne(benchmark::State& state) {
  uint32_t n = (uint32_t)state.range(0);
  LwprModel m = warmedModel(n);
  m.literalMetric = state.range(1) != 0;
  Samples more(n, 256, 13);
  QV::arr y;
  size_t k = 0;
  for (auto _ : state) {
    m.predict(more.x[k], y);
    benchmark::DoNotOptimize(y.elements[0]);
    k = (k + 1) % more.x.size();
  }
  state.counters["rfs"] = m.rfCount(0) + m.rfCount(1) + m.rfCount(2);
  state.SetLabel(m.literalMetric ? "literal" : "fast");
}

}  // namespace

BENCHMARK(learnOne)->ArgsProduct({{3, 9, 21}, {1, 0}});
BENCHMARK(predictOne)->ArgsProduct({{3, 9, 21}, {1, 0}});
BENCHMARK_MAIN();
