// The activation scan of learn and predict: its activations against the
// literal quadratic form, the fields it leaves out, the block following the
// list through creation, pruning and loading, and the same model and
// predictions for every number of threads.
#include <cmath>
#include <random>

#include "lwpr_fixture.h"

using namespace LwprTest;
using QV::arr;

class LwprScan : public testing::Test {
 protected:
  std::mt19937 rng{21};
  void SetUp() override { configure({}); }

  // n x n matrix of uniform entries in [-1, 1].
  arr randomMatrix(uint32_t n) {
    std::uniform_real_distribution<double> u(-1, 1);
    arr A(n, n);
    for (uint32_t i = 0; i < A.N(); i++) A.elements[i] = u(rng);
    return A;
  }
};

// Inputs around rf's centre at metric distances spread over [0, 200], with a share of them
// placed within 1e-6 of the distances 100 and -2 ln 0.001.
static std::vector<arr> inputsAround(const Lmodel& rf, int count, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1, 1), spread(0, 200);
  uint32_t n = rf.center.N();
  std::vector<arr> inputs;
  for (int k = 0; k < count; k++) {
    arr v(n), x(n);
    for (uint32_t i = 0; i < n; i++) v(i) = u(rng);
    double d = QV::weightedSquaredDistance(rf.D, v, arr(n) = 0.0);
    double target = spread(rng);
    if (k % 8 == 1) target = 100 * (1 + 1e-6 * u(rng));
    if (k % 8 == 2) target = -2 * std::log(0.001) * (1 + 1e-6 * u(rng));
    double scale = std::sqrt(target / d);
    for (uint32_t i = 0; i < n; i++) x(i) = rf.center(i) + scale * v(i);
    inputs.push_back(x);
  }
  return inputs;
}

// Random fields of 1 to 21 inputs, fresh (triangular factor of a full initial metric) and
// adapted (full M, D = M'M): where the scan computes an activation it agrees with the
// literal form to 1e-9, and it leaves a field out (0) only where the literal distance lies
// beyond the limit, up to rounding.
TEST_F(LwprScan, ActivationsAgreeWithTheLiteralForm) {
  const double limits[] = {100, -2 * std::log(0.001) * (1 + 1e-9) + 1e-9};
  int computed = 0, leftOut = 0;
  for (uint32_t n : {1u, 3u, 9u, 21u}) {
    LwprModel m(configured());
    dimension(m, n, 1);
    for (int k = 0; k < 9; k++) {  // two groups of four side by side and one alone
      arr A = randomMatrix(n), D;
      QV::innerProduct(D, ~A, A);
      for (uint32_t i = 0; i < n; i++) D(i, i) += 0.1 * (k + 1);
      // the last two diagonally dominant, where the eigenvalue bound takes part
      if (k >= 6)
        for (uint32_t i = 0; i < n * n; i++)
          D.elements[i] = D.elements[i] * 0.2 / n + (i % (n + 1) == 0 ? k - 5.0 : 0);
      Lmodel rf = field(m, D.subarray(0) * 0.1, D);
      if (k % 2 && k < 6) {  // adapted: a full factor
        for (uint32_t i = 0; i < n * n; i++)
          rf.M.elements[i] = (i % (n + 1) == 0) + A.elements[i] / std::sqrt((double)n);
        QV::innerProduct(rf.D, ~rf.M, rf.M);
        LwprField::checkFactor(rf);
      }
      m.rfs(0).append(rf);
    }
    m.prepareWork();
    for (uint32_t k = 0; k < m.rfCount(0); k++) {
      const Lmodel& rf = m.rfs(0)(k);
      double lowest = m.outputs[0].scan.lowest(k);
      if (k >= 6) {
        EXPECT_GT(lowest, 0) << n;
      }
      for (const arr& x : inputsAround(rf, 48, rng))
        for (double limit : limits) {
          double d = QV::weightedSquaredDistance(rf.D, x, rf.center);
          // the bound is one of D's smallest eigenvalue: below every Rayleigh quotient
          double zz = 0;
          for (uint32_t i = 0; i < n; i++) zz += (x(i) - rf.center(i)) * (x(i) - rf.center(i));
          EXPECT_LE(lowest * zz, d * (1 + 1e-12)) << n << ' ' << k;
          double literal = d > 100 ? 0 : std::exp(-0.5 * d);
          arr z, lanes;
          double dist[4];
          m.outputs[0].scan.distances(dist, lanes, k / 4, x, limit);
          double scan = m.outputs[0].scan.activation(z, dist[k % 4], k, rf, x, limit);
          if (scan != 0) {
            EXPECT_LE(std::fabs(scan - literal), 1e-9 * literal) << n << ' ' << d;
            EXPECT_LE(d, limit * (1 + 1e-9)) << n;
            computed++;
          } else {
            EXPECT_GE(d, limit * (1 - 1e-9)) << n << ' ' << limit;
            leftOut++;
          }
        }
    }
  }
  EXPECT_GT(computed, 300);
  EXPECT_GT(leftOut, 300);
}

// Samples of a smooth map from n inputs in [-1, 1] to `outputs' outputs.
static void samples(uint32_t n, uint32_t outputs, int count, unsigned seed, std::vector<arr>& x,
                    std::vector<arr>& y) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int k = 0; k < count; k++) {
    arr a(n), b(outputs);
    for (uint32_t i = 0; i < n; i++) a(i) = u(rng);
    for (uint32_t o = 0; o < outputs; o++) {
      b(o) = 0;
      for (uint32_t i = 0; i < n; i++) b(o) += std::sin((o + 1) * a(i) + i) / n;
    }
    x.push_back(a);
    y.push_back(b);
  }
}

// Expects the scan blocks of m to be those a rebuild from the lists gives.
static void expectFreshBlocks(LwprModel& m) {
  for (uint32_t o = 0; o < m.outDim; o++) {
    LwprScanBlock kept = m.outputs[o].scan;
    ASSERT_EQ(kept.packed.N(), m.rfCount(o));
    m.refreshScan(o);
    const LwprScanBlock& fresh = m.outputs[o].scan;
    EXPECT_EQ(relativeDifference(kept.centers, fresh.centers), 0) << o;
    EXPECT_EQ(relativeDifference(kept.factors, fresh.factors), 0) << o;
    EXPECT_EQ(relativeDifference(kept.lowest, fresh.lowest), 0) << o;
    for (uint32_t k = 0; k < kept.packed.N(); k++) EXPECT_EQ(kept.packed(k), fresh.packed(k));

    // regression rows: R, trustworthy, beta, mean and the R pairs u_r, p_r
    uint32_t n = kept.n;
    for (uint32_t k = 0; k < kept.packed.N(); k++) {
      ASSERT_EQ(kept.regressionValue(k, 0), fresh.regressionValue(k, 0)) << k;
      EXPECT_EQ(kept.regressionValue(k, 1), fresh.regressionValue(k, 1)) << k;
      uint32_t R = (uint32_t)kept.regressionValue(k, 0);
      for (uint32_t r = 0; r <= R; r++)
        EXPECT_EQ(kept.regressionValue(k, 2 + r), fresh.regressionValue(k, 2 + r));
      for (uint32_t i = 0; i < n + 2 * R * n; i++)
        EXPECT_EQ(kept.regressionValue(k, 3 + kept.capacity + i),
                  fresh.regressionValue(k, 3 + fresh.capacity + i))
            << k << ' ' << i;
    }
  }
}

// Through creation, metric updates, pruning (a low w_prune prunes often) and new projections
// (a high add_threshold adds them) the block stays
// what a rebuild from the list gives; a loaded model gets the blocks of its fields.
TEST_F(LwprScan, BlocksFollowTheLists) {
  configure({"-w_prune", "0.5", "-add_threshold", "0.95"});
  LwprModel m(configured());
  m.initD.resize(2, 1, 1);
  m.initD = 4.0;
  std::vector<arr> x, y;
  samples(4, 2, 900, 5, x, y);
  int widened = 0;
  for (size_t k = 0; k < x.size(); k++) {
    uint32_t room = k ? m.outputs[0].scan.capacity : 0;
    m.learn(x[k], y[k]);
    bool wider = k && m.outputs[0].scan.capacity > room;  // the rows were laid out anew
    widened += wider;
    if (wider || k % 150 == 149) expectFreshBlocks(m);
  }
  EXPECT_GT(widened, 0);
  EXPECT_GT(m.modelsAdded, (int)(m.rfCount(0) + m.rfCount(1)));  // some were pruned

  QVTest::TempDir dir;
  std::string file = dir.file("model");
  testing::internal::CaptureStdout();
  m.save(file.c_str());
  LwprModel loaded(configured());
  loaded.load(file.c_str(), true);
  testing::internal::GetCapturedStdout();
  expectFreshBlocks(loaded);
  for (size_t k = 0; k < 50; k++) {
    arr a, b;
    loaded.predict(x[k], a);
    LwprLiteral::predict(loaded, x[k], b);
    EXPECT_LE(relativeDifference(a, b), 1e-9);
  }
}

// One thread and several give the same predictions, the same messages and the same model
// file, for 7 outputs.
TEST_F(LwprScan, EveryThreadCountGivesTheSameModel) {
  configure({"-verbosity", "1"}, false);
  std::vector<arr> x, y;
  samples(5, 7, 500, 9, x, y);
  QVTest::TempDir dir;
  std::string firstFile, firstMessages;
  std::vector<arr> firstPredictions;
  for (int threads : {1, 2, 4, 7}) {
    LwprModel m(configured());
    m.threads = threads;
    m.initD.resize(7, 1, 1);
    m.initD = 4.0;
    testing::internal::CaptureStdout();
    for (size_t k = 0; k < x.size(); k++) m.learn(x[k], y[k]);
    arr batch(40, 5), batchOut;
    for (uint32_t i = 0; i < 40; i++)
      for (uint32_t j = 0; j < 5; j++) batch(i, j) = x[i](j) * 1.1;
    m.predict(batch, batchOut);
    std::vector<arr> predictions = {batchOut};
    for (size_t k = 0; k < 40; k++) {
      arr out;
      m.predict(x[k], out);
      predictions.push_back(out);
    }
    std::string file = dir.file("model" + std::to_string(threads));
    m.save(file.c_str());
    std::string messages = testing::internal::GetCapturedStdout();
    if (threads == 1) {
      firstFile = QVTest::readFile(file);
      firstMessages = messages;
      firstPredictions = predictions;
      EXPECT_NE(messages.find("Lwpr: adding local model, #=30\n"), std::string::npos);
      continue;
    }
    EXPECT_EQ(QVTest::readFile(file), firstFile) << threads << " threads";
    EXPECT_EQ(messages, firstMessages) << threads << " threads";
    for (size_t k = 0; k < predictions.size(); k++)
      EXPECT_EQ(relativeDifference(predictions[k], firstPredictions[k]), 0) << threads;
  }
}
