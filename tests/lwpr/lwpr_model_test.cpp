// Settings, dimensions, receptive-field creation and the Cholesky factor.
#include <cmath>

#include "lwpr_fixture.h"

using namespace LwprTest;
using QV::arr;

TEST(LwprModel, DefaultsWithoutSettings) {
  configure({}, false);
  LwprModel m(configured());
  EXPECT_EQ(m.verbosity, 1);
  EXPECT_EQ(m.w_gen, 0.2);
  EXPECT_EQ(m.w_prune, 0.9);
  EXPECT_EQ(m.cut_off, 0);
  EXPECT_TRUE(m.updateD);
  EXPECT_TRUE(m.add_proj);
  EXPECT_FALSE(m.useNorm);
  EXPECT_EQ(m.normalization.N(), 0u);
  EXPECT_EQ(m.init_lambda, 0.999);
  EXPECT_EQ(m.tau_lambda, 0.99999);
  EXPECT_EQ(m.final_lambda, 0.9999);
  EXPECT_EQ(m.add_threshold, 0.5);
  EXPECT_TRUE(m.meta);
  EXPECT_EQ(m.meta_rate, 0.5);
  EXPECT_EQ(m.R, 2);
  EXPECT_EQ(m.alpha, 0.01);
  EXPECT_EQ(m.gamma, 1e-6);
  EXPECT_TRUE(m.blend);
  // The slices of initD go one to an output, so the default of three 1x1 slices serves outputs 0
  // to 2. The rank is asserted first because the indexing below needs three dimensions.
  ASSERT_EQ(m.initD.nd(), 3u);
  EXPECT_EQ(m.initD.d0(), 3u);
  EXPECT_EQ(m.initD.N(), 3u);
  for (uint32_t o = 0; o < 3; o++) EXPECT_EQ(m.initD(o, 0, 0), 0.1);
  // no outputs yet
  EXPECT_FALSE(m.dimensionsSet);
  EXPECT_EQ(m.inDim, 0u);
  EXPECT_EQ(m.outDim, 0u);
  EXPECT_EQ(m.modelsAdded, 0);
  EXPECT_DEATH(m.rfCount(0), "CHECK failed: output 0 of an LWPR model of 0 outputs");
}

TEST(LwprModel, SettingsFromTheCommandLine) {
  // An array setting is written as its number of dimensions, its sizes and then its entries: <1:2
  // 2 10> is a vector of size 2 holding 2 and 10.
  configure({"-w_gen", "0.3", "-R", "3", "-blend", "0", "-useNorm", "1", "-norm", "<1:2 2 10>"});
  LwprModel m(configured());
  EXPECT_EQ(m.w_gen, 0.3);
  EXPECT_EQ(m.R, 3);
  EXPECT_FALSE(m.blend);
  EXPECT_TRUE(m.useNorm);
  EXPECT_EQ(relativeDifference(m.normalization, vec({2, 10})), 0);
}

// Only useNorm makes `norm' a required setting; without it the model is built with empty divisors.
TEST(LwprModelDeath, UseNormWithoutNorm) {
  configure({"-useNorm", "1"});
  EXPECT_DEATH({ LwprModel m(configured()); }, "could not initialize parameter `norm'");
}

TEST(LwprModelDeath, FewerThanTwoProjections) {
  configure({"-R", "1"});
  // A setting out of range is a usage mistake and exits with status 2, which is checked exactly
  // here. EXPECT_DEATH would accept every nonzero status.
  EXPECT_EXIT({ LwprModel m(configured()); }, testing::ExitedWithCode(2), "setting `R' must be at least 2, not 1");
}

// R may reach the number of inputs, but 2 is allowed even for a single input, hence the limit of 2
// in the second case. In the third case the five matrices of one field alone take 5 * 8 * 30000 *
// 30000 bytes, or 36 GB.
TEST(LwprModelDeath, SizeBeyondTheInputsOrTheMemoryStops) {
  struct Case {
    const char* R;
    uint32_t in, out;
    const char* message;
  } cases[] = {
      {"10", 9, 3, "setting `R' must be at most 9 for a model of 9 inputs (one projection per "
                   "input direction), not 10"},
      {"3", 1, 1, "setting `R' must be at most 2 for a model of 1 inputs (one projection per "
                  "input direction), not 3"},
      {"2", 30000, 10000, "a model of 30000 inputs and 10000 outputs (R 2) needs about "},
  };
  for (const auto& c : cases) {
    configure({"-R", c.R});
    // The constructor accepts these values of R; only setDimensions knows the inputs to compare
    // them with.
    LwprModel m(configured());
    // The messages contain parentheses, which a death test pattern would otherwise read as a
    // group.
    EXPECT_EXIT(m.setDimensions(c.in, c.out), testing::ExitedWithCode(2), QVTest::literal(c.message));
  }
  // the widest ones that pass: R up to the inputs, and the seven-joint arm
  configure({"-R", "9"});
  LwprModel fits(configured());
  fits.setDimensions(9, 3);
  fits.setDimensions(21, 7);
  EXPECT_EQ(fits.inDim, 21u);
}

TEST(LwprModel, BytesPerFieldCountTheMatricesOfTheField) {
  // a field of n inputs and R projections holds five n x n matrices; more inputs cost
  // quadratically, more projections linearly
  EXPECT_GE(LwprModel::bytesPerField(300, 2), 5u * 8 * 300 * 300);
  // The upper bound leaves less than three further n x n matrices for everything else in the
  // field: 3.6 MB at least, below 5.76 MB.
  EXPECT_LT(LwprModel::bytesPerField(300, 2), 8u * 8 * 300 * 300);
  EXPECT_GT(LwprModel::bytesPerField(9, 9), LwprModel::bytesPerField(9, 2));
}

TEST(LwprModel, SetDimensionsEmptiesTheLists) {
  configure({});
  LwprModel m(configured());
  m.setDimensions(9, 3);
  EXPECT_EQ(m.inDim, 9u);
  EXPECT_EQ(m.outDim, 3u);
  for (uint32_t o = 0; o < 3; o++) EXPECT_EQ(m.rfCount(o), 0u);
  EXPECT_TRUE(std::isnan(m.averageProjections(1)));  // 0 / 0
}

TEST(LwprModel, ReceptiveFieldFromScratch) {
  configure({});
  LwprModel m(configured());
  arr x(9);
  // Every coordinate differs, so a centre copied in the wrong order would show.
  for (uint32_t i = 0; i < 9; i++) x(i) = 0.1 * i;
  Lmodel rf;
  m.createFromScratch(rf, x, 1);

  EXPECT_EQ(rf.model, &m);
  EXPECT_EQ(rf.R, 2);
  EXPECT_FALSE(rf.trustworthy);
  EXPECT_EQ(relativeDifference(rf.center, x), 0);
  // The penalty is gamma shared out over the inputs, here 1e-6 / 9.
  EXPECT_EQ(rf.penalty, 1e-6 / 9);
  ASSERT_EQ(rf.D.d0(), 9u);
  for (uint32_t i = 0; i < 9; i++)
    for (uint32_t j = 0; j < 9; j++) {
      // The 1x1 slice of output 1 stands for 0.1 times the identity.
      EXPECT_EQ(rf.D(i, j), i == j ? 0.1 : 0);
      EXPECT_EQ(rf.M(i, j), i == j ? std::sqrt(0.1) : 0);
      EXPECT_EQ(rf.learningRates(i, j), 0.01);
      // The added 1e-10 keeps the logarithm finite even for a rate of 0.
      EXPECT_EQ(rf.logLearningRates(i, j), std::log(0.01 + 1e-10));
      EXPECT_EQ(rf.metaTrace(i, j), 0);
    }
  // projections e_0 and e_1, fresh statistics
  for (uint32_t r = 0; r < 2; r++)
    for (uint32_t i = 0; i < 9; i++) {
      EXPECT_EQ(rf.projections(r)(i), i == r ? 1 : 0);
      EXPECT_EQ(rf.loadings(r)(i), i == r ? 1 : 0);
      EXPECT_EQ(rf.directionSums(r)(i), 0);
      EXPECT_EQ(rf.scoreInputs(r)(i), 0);
    }
  // beta has R + 1 entries, the constant part first and then one per projection, so three for R =
  // 2.
  EXPECT_EQ(relativeDifference(rf.beta, vec({0, 0, 0})), 0);
  for (const arr* a : {&rf.scoreSquares, &rf.dataCount, &rf.weightSum})
    EXPECT_EQ(relativeDifference(*a, vec({1e-10, 1e-10})), 0);
  for (const arr* a : {&rf.scoreResiduals, &rf.residualSums, &rf.traceH, &rf.traceR,
                       &rf.predictionErrorSums, &rf.mean})
    EXPECT_EQ(QV::sumOfSquares(*a), 0);
  EXPECT_EQ(relativeDifference(rf.lambda, vec({0.999, 0.999})), 0);
  EXPECT_EQ(rf.meanOutput, 0);
  EXPECT_EQ(rf.fitErrorSum, 0);
  EXPECT_EQ(rf.cvErrorSum, 0);
  EXPECT_EQ(rf.traceE, 0);
}

// The new field takes over the metric, its factor, the learning rates and the mean output, while
// its centre is the given input and its statistics start afresh.
TEST(LwprModel, ReceptiveFieldFromTheNearest) {
  configure({});
  LwprModel m(configured());
  Lmodel nearest = field(m, vec({0, 0}), mat(2, 2, {4, 2, 2, 5}));
  // Only the rates are changed, not their logarithms, so the check of logLearningRates below shows
  // that these are computed from the rates and not copied.
  nearest.learningRates = 0.5;
  nearest.meanOutput = 3;
  Lmodel rf;
  m.createFromNearest(rf, nearest, vec({1, 2}));
  EXPECT_EQ(relativeDifference(rf.D, nearest.D), 0);
  EXPECT_EQ(relativeDifference(rf.M, nearest.M), 0);
  EXPECT_EQ(relativeDifference(rf.learningRates, nearest.learningRates), 0);
  EXPECT_EQ(rf.logLearningRates(1, 0), std::log(0.5 + 1e-10));
  EXPECT_EQ(rf.meanOutput, 3);
  // The constant part starts at the neighbour's mean output, not at 0 as in a field made from
  // scratch.
  EXPECT_EQ(rf.beta(0), 3);
  EXPECT_EQ(relativeDifference(rf.center, vec({1, 2})), 0);
  EXPECT_EQ(QV::sumOfSquares(rf.mean), 0);
  EXPECT_EQ(rf.penalty, 1e-6 / 2);
  EXPECT_FALSE(rf.trustworthy);
}

// The three shapes of an initD slice and the D each gives for n inputs.
struct InitDCase {
  uint32_t n;
  std::string initD;
  std::vector<double> D;  // n x n, row order
};

// Names the case in test listings.
static void PrintTo(const InitDCase& c, std::ostream* os) { *os << "n=" << c.n << " " << c.initD; }

class LwprInitD : public testing::TestWithParam<InitDCase> {};

// A 1x1 slice is a multiple of the identity, a 1xn slice is the diagonal and an nxn slice is D
// itself. For n = 2, the single value 25 gives {25, 0, 0, 25}.
TEST_P(LwprInitD, SliceShapes) {
  const InitDCase& c = GetParam();
  configure({"-initD", c.initD});
  LwprModel m(configured());
  Lmodel rf;
  arr x(c.n);
  x = 0.0;
  m.createFromScratch(rf, x, 0);
  EXPECT_EQ(relativeDifference(rf.D, mat(c.n, c.n, c.D)), 0);
  // M'M gives D back
  arr MtM;
  QV::innerProduct(MtM, ~rf.M, rf.M);
  // Squaring a rounded root need not give back the exact entry, as with the diagonal entries 2 and
  // 3, so rounding is allowed for.
  EXPECT_LT(relativeDifference(MtM, rf.D), 1e-15);
}

// With n = 1 the three shapes coincide, and the last case checks that this is accepted.
INSTANTIATE_TEST_SUITE_P(Shapes, LwprInitD,
                         testing::Values(InitDCase{2, "<3:1,1,1 25>", {25, 0, 0, 25}},
                                         InitDCase{
                                             3, "<3:1,1,3 1 2 3>", {1, 0, 0, 0, 2, 0, 0, 0, 3}},
                                         InitDCase{2, "<3:1,2,2 4 2 2 5>", {4, 2, 2, 5}},
                                         InitDCase{1, "<3:1,1,1 7>", {7}}));

// The shape is checked when a field is created, since only then is the number of inputs known; the
// constructor takes the 2x3 slice.
TEST(LwprModelDeath, InitDSliceOfNoShape) {
  configure({"-initD", "<3:1,2,3 1 2 3 4 5 6>"});
  LwprModel m(configured());
  Lmodel rf;
  EXPECT_DEATH(m.createFromScratch(rf, vec({0, 0, 0}), 0),
               "CHECK failed: slice 0 of `initD' must be a 1x1, 1x3 or 3x3 matrix for 3 inputs");
  // an output without a slice
  EXPECT_EXIT(m.createFromScratch(rf, vec({0, 0, 0}), 1), testing::ExitedWithCode(2),
              "setting `initD' has 1 slices, one per output: output 1 has none");
}

// Cholesky factors: D = M'M with M upper triangular.
struct CholeskyCase {
  uint32_t n;
  std::vector<double> D, M;
};

static void PrintTo(const CholeskyCase& c, std::ostream* os) { *os << c.n << "x" << c.n; }

class LwprCholesky : public testing::TestWithParam<CholeskyCase> {};

// For D = {4, 2, 2, 5} the first row is sqrt(4) = 2 and 2 / 2 = 1, and the last entry is sqrt(5 -
// 1 * 1) = 2.
TEST_P(LwprCholesky, Factor) {
  const CholeskyCase& c = GetParam();
  arr M;
  LwprField::choleskyFactor(M, mat(c.n, c.n, c.D));
  EXPECT_LT(relativeDifference(M, mat(c.n, c.n, c.M)), 1e-15);
}

// In the last case the remainder is 1 - 2 * 2 = -3. With 0 in its place M'M is {1, 2, 2, 4}, so a
// clamped factor does not reproduce D.
INSTANTIATE_TEST_SUITE_P(
    Cases, LwprCholesky,
    testing::Values(CholeskyCase{2, {4, 2, 2, 5}, {2, 1, 0, 2}},
                    CholeskyCase{2, {0.1, 0, 0, 0.1}, {std::sqrt(0.1), 0, 0, std::sqrt(0.1)}},
                    CholeskyCase{3, {4, 2, 2, 2, 5, 3, 2, 3, 6}, {2, 1, 1, 0, 2, 1, 0, 0, 2}},
                    // a negative remainder under the root is clamped to 0
                    CholeskyCase{2, {1, 2, 2, 1}, {1, 2, 0, 0}}));
