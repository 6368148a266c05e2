// The generator, the feature draw and the kernel the features approximate.
#include "ssgp_fixture.h"

using namespace SsgpTest;
using QV::arr;

// splitmix64 from seed 0 gives the published first outputs; the same seed gives the same
// stream, another seed another.
TEST(SsgpRandom, SplitmixStream) {
  FeatureRandom a(0), b(0), c(1);
  EXPECT_EQ(a.next(), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(a.next(), 0x6e789e6aa1b965f4ULL);
  EXPECT_EQ(a.next(), 0x06c45d188009454fULL);
  b.next();
  b.next();
  b.next();
  EXPECT_EQ(a.next(), b.next());
  EXPECT_NE(FeatureRandom(0).next(), c.next());
}

// Uniforms lie in [0, 1) with mean 1/2; gaussians have mean 0, variance 1 and kurtosis 3.
TEST(SsgpRandom, Moments) {
  FeatureRandom r(42);
  const int count = 200000;
  double su = 0, s1 = 0, s2 = 0, s4 = 0;
  for (int k = 0; k < count; k++) {
    double u = r.uniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    su += u;
    double g = r.gaussian();
    s1 += g;
    s2 += g * g;
    s4 += g * g * g * g;
  }
  EXPECT_NEAR(su / count, 0.5, 0.005);
  EXPECT_NEAR(s1 / count, 0.0, 0.01);
  EXPECT_NEAR(s2 / count, 1.0, 0.01);
  EXPECT_NEAR(s4 / count, 3.0, 0.06);
}

// phi(x)' phi(x') approximates exp(-sum_j (u_j - u'_j)^2 / (2 l_j^2)), u = x / divisors, with
// a length scale and a divisor of its own per input; the error shrinks like 1 / sqrt(D).
TEST(SsgpFeatures, ApproximateTheRbfKernel) {
  const uint32_t n = 3, D = 8000;
  SparseSpectrumGp gp;
  gp.normalization.resize(n);
  gp.normalization(0) = 2;
  gp.normalization(1) = 10;
  gp.normalization(2) = 1;
  arr scales(n);
  scales(0) = 0.5;
  scales(1) = 2;
  scales(2) = 1;
  gp.init(n, 1, D, scales, 1e-2, 3, 1);
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> u(-1, 1);
  arr x(n), xp(n), phi(D), phip(D);
  double worst = 0;
  for (int trial = 0; trial < 30; trial++) {
    for (uint32_t j = 0; j < n; j++) {
      x(j) = u(rng) * gp.normalization(j);
      xp(j) = x(j) + 0.6 * u(rng) * gp.normalization(j);
    }
    double d2 = 0;
    for (uint32_t j = 0; j < n; j++) {
      double t = (x(j) - xp(j)) / gp.normalization(j) / scales(j);
      d2 += t * t;
    }
    gp.featureMap(phi, x.elements);
    gp.featureMap(phip, xp.elements);
    double k = 0;
    for (uint32_t i = 0; i < D; i++) k += phi(i) * phip(i);
    worst = std::max(worst, std::fabs(k - std::exp(-0.5 * d2)));
  }
  EXPECT_LT(worst, 4 / std::sqrt((double)D));
}

// The same seed draws the same features; another seed others.
TEST(SsgpFeatures, SeedFixesTheDraw) {
  SparseSpectrumGp a = model(3, 1, 50, 1.0, 1e-2, 9), b = model(3, 1, 50, 1.0, 1e-2, 9),
                   c = model(3, 1, 50, 1.0, 1e-2, 10);
  for (uint32_t i = 0; i < a.frequencies.N(); i++)
    ASSERT_EQ(a.frequencies.elements[i], b.frequencies.elements[i]);
  for (uint32_t i = 0; i < a.phases.N(); i++) ASSERT_EQ(a.phases(i), b.phases(i));
  EXPECT_NE(a.frequencies(0, 0), c.frequencies(0, 0));
}

// Settings that make no model stop with a message naming the setting.
TEST(SsgpSettingsDeathTest, BadSettingsStop) {
  struct Case {
    uint32_t n, D;
    std::vector<double> scales;
    double noise, forgetting;
    const char* message;
  } cases[] = {
      {3, 0, {1}, 1e-2, 1, "setting `ssgp_features' must be from 1 to 10000, not 0"},
      {3, 20000, {1}, 1e-2, 1, "setting `ssgp_features' must be from 1 to 10000, not 20000"},
      {3, 10, {1}, 0, 1, "setting `ssgp_noise' must be positive, not 0"},
      {3, 10, {1}, 1e-2, 0, "setting `ssgp_forgetting' must be in (0, 1], not 0"},
      {3, 10, {1}, 1e-2, 1.5, "setting `ssgp_forgetting' must be in (0, 1], not 1.5"},
      {3, 10, {1, 2}, 1e-2, 1, "setting `ssgp_length_scales' needs 1 or 3 values, not 2"},
      {3, 10, {1, -2, 1}, 1e-2, 1,
       "setting `ssgp_length_scales': length scale 1 must be positive, not -2"},
  };
  for (const Case& c : cases) {
    arr scales((uint32_t)c.scales.size());
    for (uint32_t i = 0; i < scales.N(); i++) scales(i) = c.scales[i];
    SparseSpectrumGp gp;
    EXPECT_DEATH(gp.init(c.n, 2, c.D, scales, c.noise, 1, c.forgetting),
                 QVTest::literal(c.message))
        << c.message;
  }
}

// The features equal their literal form sqrt(2 / D) cos(omega_i' u + b_i) with std::cos, to a
// few units in the last place of 1, for arguments near 0, across many periods, at the
// quadrant boundaries and beyond the range of the fast cosine; a block with a NaN argument
// gives NaN where std::cos does.
TEST(SsgpFeatures, FeaturesEqualTheirLiteralForm) {
  struct Case {
    double spread;  // inputs uniform in [-spread, spread]
    uint32_t n, D;
  } cases[] = {{1e-3, 3, 64}, {1, 3, 500}, {30, 9, 501}, {3e3, 21, 37}, {1e6, 2, 40}};
  for (const Case& c : cases) {
    SparseSpectrumGp gp = model(c.n, 1, c.D, 0.7);
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-c.spread, c.spread);
    arr x(c.n), phi(c.D);
    double worst = 0;
    for (int trial = 0; trial < 200; trial++) {
      for (uint32_t j = 0; j < c.n; j++) x(j) = u(rng);
      gp.featureMap(phi, x.elements);
      for (uint32_t i = 0; i < c.D; i++) {
        double s = gp.phases(i);
        for (uint32_t j = 0; j < c.n; j++) s += gp.frequencies(i, j) * (x(j) / gp.normalization(j));
        double literal = std::sqrt(2.0 / c.D) * std::cos(s);
        worst = std::max(worst, std::fabs(phi(i) - literal) / std::sqrt(2.0 / c.D));
      }
    }
    EXPECT_LT(worst, 4e-16) << "inputs within " << c.spread;
  }
  // arguments at multiples of pi/4 and just beside them
  SparseSpectrumGp gp = model(1, 1, 400, 1.0);
  for (uint32_t i = 0; i < 400; i++) {
    gp.frequencies(i, 0) = 1;
    gp.phases(i) = (double)((int)i - 200) * M_PI / 4 * (1 + (i % 3 == 0 ? 1e-15 : 0));
  }
  arr x(1), phi(400);
  x(0) = 0;
  gp.featureMap(phi, x.elements);
  for (uint32_t i = 0; i < 400; i++)
    EXPECT_NEAR(phi(i) / std::sqrt(2.0 / 400), std::cos(gp.phases(i)), 4e-16) << gp.phases(i);
  x(0) = std::numeric_limits<double>::quiet_NaN();
  gp.featureMap(phi, x.elements);
  EXPECT_TRUE(std::isnan(phi(0)) && std::isnan(phi(399)));
}
