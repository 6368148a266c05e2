// LWPR figures: ns per `learn' (one sample, warmed model) and per `predict' for
// 3, 9 and 21 inputs in the literal form (the tests' reference) and in the model's fast
// form; ns per receptive-field
// visit of a prediction; ns per metric update of one receptive field; and the
// thread scaling of learn and predict at 21 inputs and 7 outputs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>

#include "app/learner_reader.h"
#include "bench/lwpr_fields.h"
#include "src/lwpr/lwpr.h"
#include "tests/lwpr/lwpr_literal.h"
#include "std/log.h"

namespace {

// Samples of a smooth map from n inputs in [-h, h] to `outputs' outputs, h = 9 / sqrt(n): the
// mean squared distance of two inputs, 2 n h^2 / 3, is the same for every n, and wide enough
// that the model keeps dozens of receptive fields per output, so that learning and prediction
// scan fields that are far away, as in a real run.
struct Samples {
  std::vector<QV::arr> x, y;
  Samples(uint32_t n, int count, unsigned seed, uint32_t outputs = 3) {
    std::mt19937 rng(seed);
    double h = 9 / std::sqrt((double)n);
    std::uniform_real_distribution<double> uniform(-h, h);
    for (int k = 0; k < count; k++) {
      QV::arr a(n), b(outputs);
      for (uint32_t i = 0; i < n; i++) a(i) = uniform(rng);
      for (uint32_t o = 0; o < outputs; o++) {
        double s = 0;
        for (uint32_t i = 0; i < n; i++) s += std::sin((o + 1) * a(i) + i);
        b(o) = s / n;
      }
      x.push_back(a);
      y.push_back(b);
    }
  }
};

// Starts the parameter facility once: no run log, no messages.
void quietStart() {
  static bool started = false;
  if (started) return;
  static char name[] = "lwpr_bench", nolog[] = "-nolog", verbosity[] = "-verbosity", zero[] = "0";
  static char* args[] = {name, nolog, verbosity, zero, nullptr};
  QV::startup(4, args);
  started = true;
}

// A model of n inputs and `outputs' outputs trained on 600 samples (every receptive field's
// metric is adapting by then); each benchmark works on a copy of its own.
const LwprModel& warmedModel(uint32_t n, uint32_t outputs = 3) {
  static std::map<uint32_t, std::unique_ptr<LwprModel>> models;
  uint32_t key = n * 100 + outputs;
  if (!models.count(key)) {
    quietStart();
    models[key].reset(new LwprModel(QV::readLwprSettings()));
    LwprModel& m = *models[key];
    m.initD.resize(outputs, 1, 1);
    m.initD = 0.1;
    Samples warm(n, 600, 7, outputs);
    for (size_t k = 0; k < warm.x.size(); k++) m.learn(warm.x[k], warm.y[k]);
  }
  return *models[key];
}

// Receptive fields of all outputs.
double fieldCount(LwprModel& m) {
  double total = 0;
  for (uint32_t o = 0; o < m.outDim; o++) total += m.rfCount(o);
  return total;
}

// Learns one sample per iteration on a copy of the warmed model, on one thread.
void learnOne(benchmark::State& state) {
  uint32_t n = (uint32_t)state.range(0);
  LwprModel m = warmedModel(n);
  bool literal = state.range(1) != 0;
  m.threads = 1;
  Samples more(n, 256, 11);
  size_t k = 0;
  for (auto _ : state) {
    if (literal)
      LwprLiteral::learn(m, more.x[k], more.y[k]);
    else
      m.learn(more.x[k], more.y[k]);
    k = (k + 1) % more.x.size();
  }
  state.counters["rfs"] = fieldCount(m);
  state.SetLabel(literal ? "literal" : "fast");
}

// Predicts the 3 outputs of one input per iteration, on one thread; visit_ns is the time
// per receptive field the prediction visits.
void predictOne(benchmark::State& state) {
  uint32_t n = (uint32_t)state.range(0);
  LwprModel m = warmedModel(n);
  bool literal = state.range(1) != 0;
  m.threads = 1;
  Samples more(n, 256, 13);
  QV::arr y;
  size_t k = 0;
  for (auto _ : state) {
    if (literal)
      LwprLiteral::predict(m, more.x[k], y);
    else
      m.predict(more.x[k], y);
    benchmark::DoNotOptimize(y.elements[0]);
    k = (k + 1) % more.x.size();
  }
  double fields = fieldCount(m);
  state.counters["rfs"] = fields;
  state.counters["R"] = m.averageProjections(0);
  state.counters["visit_ns"] =
      benchmark::Counter(fields * state.iterations() * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(literal ? "literal" : "fast");
}

// One distance-metric update (meta learning on) of a receptive field per iteration (the
// update alone, its activation taken beforehand); every 64 updates the 64 fields start again
// from their saved state. Range 2: the metric rule
// (0 literal, 1 elementwise).
void metricUpdate(benchmark::State& state) {
  quietStart();
  uint32_t n = (uint32_t)state.range(0);
  LwprModel m(QV::readLwprSettings());
  bool literal = state.range(1) != 0;
  m.elementwiseRule = state.range(2) != 0;
  m.verbosity = 0;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<Lmodel> start, fields;
  std::vector<QV::arr> inputs;
  for (int k = 0; k < 64; k++) {
    start.push_back(LwprFields::randomField(m, n, 2, rng));
    QV::arr x(n);
    for (uint32_t i = 0; i < n; i++) x(i) = start.back().center(i) + 0.3 * u(rng) / std::sqrt(n);
    inputs.push_back(x);
  }
  // every field meets its input from its saved state, so its activation is known beforehand
  fields = start;
  std::vector<double> activations;
  QV::arr z;
  for (size_t k = 0; k < start.size(); k++)
    activations.push_back(LwprField::activation(z, start[k], inputs[k]));
  LwprMetricScratch S;
  QV::arr s(2);
  s = 0.3;
  size_t k = 0;
  for (auto _ : state) {
    Lmodel& rf = fields[k];
    benchmark::DoNotOptimize(
        literal ? LwprLiteral::updateDistanceMetric(m, rf, inputs[k], activations[k], s, 0.2, 0.1)
                : m.updateDistanceMetric(S, rf, inputs[k], activations[k], s, 0.2, 0.1));
    if (++k == fields.size()) {
      state.PauseTiming();
      fields = start;
      k = 0;
      state.ResumeTiming();
    }
  }
  state.SetLabel(std::string(literal ? "literal" : "fast") +
                 (m.elementwiseRule ? ", elementwise rule" : ""));
}

// Learn (range 1 = 0) or predict (1) of one sample of 21 inputs and 7 outputs on a given
// number of threads.
void threadScaling(benchmark::State& state) {
  uint32_t threads = (uint32_t)state.range(0);
  bool predicting = state.range(1) != 0;
  LwprModel m = warmedModel(21, 7);
  m.threads = (int32_t)threads;
  Samples more(21, 256, 17, 7);
  QV::arr y;
  size_t k = 0;
  for (auto _ : state) {
    if (predicting) {
      m.predict(more.x[k], y);
      benchmark::DoNotOptimize(y.elements[0]);
    } else {
      m.learn(more.x[k], more.y[k]);
    }
    k = (k + 1) % more.x.size();
  }
  state.counters["rfs"] = fieldCount(m);
  state.SetLabel(predicting ? "predict" : "learn");
}

}  // namespace

BENCHMARK(learnOne)->ArgsProduct({{3, 9, 21}, {1, 0}});
BENCHMARK(predictOne)->ArgsProduct({{3, 9, 21}, {1, 0}});
BENCHMARK(metricUpdate)->ArgsProduct({{9, 21}, {1, 0}, {0, 1}});
BENCHMARK(threadScaling)->ArgsProduct({{1, 2, 4, 7}, {0, 1}})->UseRealTime();
BENCHMARK_MAIN();
