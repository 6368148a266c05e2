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
#include "src/ssgp/ssgp_vector.h"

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

// A warmed model's factor and features of its next samples, for the kernels alone.
struct FactorCase {
  uint32_t D;
  std::vector<double> R, cosines, sines, phi;
  std::vector<std::vector<double>> features;
  explicit FactorCase(uint32_t D) : D(D), cosines(D), sines(D), phi(D) {
    Samples s(21, 264);
    SparseSpectrumGp gp = warmedModel(21, D, s);
    R.assign(gp.factor.elements, gp.factor.elements + (size_t)D * D);
    QV::arr f(D);
    for (int k = 200; k < 264; k++) {
      gp.featureMap(f, s.x[k].elements);
      features.emplace_back(f.elements, f.elements + D);
    }
  }
};

// R'R' = R'R + phi phi' by the kernel (four rows at a time, the processor's vector width).
void update(benchmark::State& state) {
  FactorCase c((uint32_t)state.range(0));
  size_t k = 0;
  for (auto _ : state) {
    c.phi = c.features[k++ % c.features.size()];
    SsgpVector::choleskyUpdate(c.R.data(), c.D, c.phi.data(), c.cosines.data(), c.sines.data(),
                               c.D);
    benchmark::DoNotOptimize(c.R.data());
  }
}

// The same update by the plain loop: row k's rotation, then its turn of row k and phi.
void updateRowByRow(benchmark::State& state) {
  FactorCase c((uint32_t)state.range(0));
  uint32_t D = c.D;
  size_t n = 0;
  for (auto _ : state) {
    c.phi = c.features[n++ % c.features.size()];
    double* p = c.phi.data();
    for (uint32_t k = 0; k < D; k++) {
      double* row = c.R.data() + (size_t)k * D;
      if (p[k] == 0) continue;
      double r = std::sqrt(row[k] * row[k] + p[k] * p[k]);
      double cs = row[k] / r, sn = p[k] / r;
      row[k] = r;
      for (uint32_t j = k + 1; j < D; j++) {
        double a = row[j], b = p[j];
        row[j] = cs * a + sn * b;
        p[j] = cs * b - sn * a;
      }
    }
    benchmark::DoNotOptimize(c.R.data());
  }
}

// v = R^-T phi by the kernel.
void solve(benchmark::State& state) {
  FactorCase c((uint32_t)state.range(0));
  size_t k = 0;
  for (auto _ : state) {
    c.phi = c.features[k++ % c.features.size()];
    SsgpVector::solveTransposed(c.phi.data(), c.R.data(), c.D, c.D);
    benchmark::DoNotOptimize(c.phi.data());
  }
}

// The same solve by the plain loop: v_i /= R_ii, then v_j -= R_ij v_i.
void solveRowByRow(benchmark::State& state) {
  FactorCase c((uint32_t)state.range(0));
  uint32_t D = c.D;
  size_t n = 0;
  for (auto _ : state) {
    c.phi = c.features[n++ % c.features.size()];
    double* v = c.phi.data();
    for (uint32_t i = 0; i < D; i++) {
      const double* row = c.R.data() + (size_t)i * D;
      v[i] /= row[i];
      for (uint32_t j = i + 1; j < D; j++) v[j] -= row[j] * v[i];
    }
    benchmark::DoNotOptimize(c.phi.data());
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
BENCHMARK(update)->ArgName("D")->Arg(250)->Arg(500)->Arg(1000);
BENCHMARK(updateRowByRow)->ArgName("D")->Arg(250)->Arg(500)->Arg(1000);
BENCHMARK(solve)->ArgName("D")->Arg(250)->Arg(500)->Arg(1000);
BENCHMARK(solveRowByRow)->ArgName("D")->Arg(250)->Arg(500)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
