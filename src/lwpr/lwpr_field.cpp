// What one receptive field computes on its own: its activation at an input
// (through the factor M of its metric where M'M reproduces D, else through D),
// the scores of the input along its projections, its local prediction, and the
// factor of a metric.
#include <cfloat>
#include <cmath>

#include "array/array_text.h"
#include "src/lwpr/lwpr_field.h"
#include "src/lwpr/lwpr_vector.h"
#include "std/check.h"

using QV::arr;

static const char* const unit = "src/lwpr";

namespace LwprField {

static const char* const misfit = "metric of a receptive field does not fit an input of ";

// factorReproducesD := every (M'M)(i,j) lies within the rounding 4 n eps sqrt(|D(i,i) D(j,j)|)
// of D(i,j), the bound of the factorisation's and of the sum's own rounding errors.
void checkFactor(Lmodel& rf) {
  const arr &M = rf.M, &D = rf.D;
  uint32_t n = M.nd() == 2 ? M.d0() : 0;
  bool same = M.nd() == 2 && M.d1() == n && D.nd() == 2 && D.d0() == n && D.d1() == n;
  for (uint32_t i = 0; i < n && same; i++)
    for (uint32_t j = 0; j < n && same; j++) {
      // (M'M)(i,j) := sum_k M(k,i) M(k,j); a not-a-number anywhere fails the test
      double s = 0;
      for (uint32_t k = 0; k < n; k++) s += M.elements[k * n + i] * M.elements[k * n + j];
      double scale = std::sqrt(std::fabs(D.elements[i * n + i] * D.elements[j * n + j]));
      same = std::fabs(s - D.elements[i * n + j]) <= 4 * n * DBL_EPSILON * scale;
    }
  rf.factorReproducesD = same;
}

// (x - c)' D (x - c) row by row over D, with z = x - c formed in z.
static double distanceByMetric(arr& z, const Lmodel& rf, const arr& x) {
  QV::difference(z, x, rf.center);
  uint32_t n = z.N();
  QV_CHECK_AT(unit, rf.D.nd() == 2 && rf.D.d0() == n && rf.D.d1() == n, misfit << n << " values");
  // d := sum_i z_i sum_j D(i,j) z_j
  double d = 0;
  const double* Di = rf.D.elements;
  for (uint32_t i = 0; i < n; i++, Di += n) {
    double row = 0;
    for (uint32_t j = 0; j < n; j++) row += Di[j] * z.elements[j];
    d += z.elements[i] * row;
  }
  return d;
}

// t_k := sum_j M(i+k,j) z_j for the four rows from Mi on, four independent sums
// each taken in the order of j; with formZ, z_j := x_j - c_j is formed on the way.
template <bool formZ>
static inline void fourRows(double t[4], const double* Mi, uint32_t n, double* z, const double* x,
                            const double* c) {
  double t0 = 0, t1 = 0, t2 = 0, t3 = 0;
  const double *M1 = Mi + n, *M2 = M1 + n, *M3 = M2 + n;
  for (uint32_t j = 0; j < n; j++) {
    if (formZ) z[j] = x[j] - c[j];
    double zj = z[j];
    t0 += Mi[j] * zj;
    t1 += M1[j] * zj;
    t2 += M2[j] * zj;
    t3 += M3[j] * zj;
  }
  t[0] = t0, t[1] = t1, t[2] = t2, t[3] = t3;
}

// |M (x - c)|^2 = (x - c)' D (x - c) over the rows of M, four at a time, left as
// soon as it exceeds 100 (every row adds a square); z = x - c is formed along
// the first rows.
static double distanceByFactor(arr& z, const Lmodel& rf, const arr& x) {
  uint32_t n = x.N();
  if (n != rf.center.N()) QV::difference(z, x, rf.center);  // stops with the array check
  QV_CHECK_AT(unit, rf.M.nd() == 2 && rf.M.d0() == n && rf.M.d1() == n, misfit << n << " values");
  z.resize(n);
  const double *xe = x.elements, *c = rf.center.elements, *M = rf.M.elements;
  double* ze = z.elements;
  double d = 0, t[4];
  uint32_t i = 0;

  // rows 0..3: z_j := x_j - c_j;  d := sum_k (sum_j M(k,j) z_j)^2
  if (n >= 4) {
    fourRows<true>(t, M, n, ze, xe, c);
    d = t[0] * t[0] + t[1] * t[1] + t[2] * t[2] + t[3] * t[3];
    i = 4;
  } else {
    for (uint32_t j = 0; j < n; j++) ze[j] = xe[j] - c[j];
  }

  // rows 4.. in fours: d := d + sum_k t_k^2 while d <= 100
  for (; i + 4 <= n && !(d > 100); i += 4) {
    fourRows<false>(t, M + i * n, n, ze, xe, c);
    d += t[0] * t[0] + t[1] * t[1] + t[2] * t[2] + t[3] * t[3];
  }

  // the last rows one by one: d := d + (sum_j M(i,j) z_j)^2
  for (; i < n && !(d > 100); i++) {
    const double* Mi = M + i * n;
    double ti = 0;
    for (uint32_t j = 0; j < n; j++) ti += Mi[j] * ze[j];
    d += ti * ti;
  }
  return d;
}

// w = exp(-0.5 (x-c)' D (x-c)), exactly 0 beyond the distance 100, z = x - c formed in z.
double activation(arr& z, const Lmodel& rf, const arr& x) {
  // d := (x - c)' D (x - c), through M where M'M reproduces D
  double d;
  if (rf.factorReproducesD) {
    d = distanceByFactor(z, rf, x);
    // an infinite or not-a-number distance is decided by D itself
    if (!(d <= DBL_MAX)) d = distanceByMetric(z, rf, x);
  } else {
    d = distanceByMetric(z, rf, x);
  }

  // w := exp(-0.5 d), 0 when d > 100; a distance that is not a number comes from a centre,
  // metric or input that is not finite (the model's inputs are checked, so it is the field's)
  double w = d > 100 ? 0 : std::exp(-0.5 * d);
  if (std::isnan(w))
    QV_HALT_AT(unit, "the activation of the receptive field at centre "
                         << rf.center << " is not a number (distance " << d << " to the input "
                         << x << "): its centre or metric D holds a value that is not finite (a "
                         << "diverging metric update: a smaller `alpha' or `meta_rate' keeps it "
                         << "finite)");
  return w;
}

// Scores s_r = z_r . u_r of x along the projections: z_0 = x - mean, z_r+1 = z_r - s_r p_r
// with the loadings p_r (the last deflation is not needed); z holds the deflated input.
void projectInput(arr& s, arr& z, const Lmodel& rf, const arr& x) {
  uint32_t n = x.N();
  if (n != rf.mean.N()) QV::difference(z, x, rf.mean);  // stops with the array check
  z.resize(n);
  s.resize(rf.R);
  if (!rf.R) return;
  s.elements[0] = LwprVector::subtractDot(z.elements, x.elements, rf.mean.elements,
                                          rf.projections(0).elements, n);
  for (int32_t r = 1; r < rf.R; r++)
    s.elements[r] = LwprVector::deflateDot(
        z.elements, s.elements[r - 1], rf.loadings(r - 1).elements, rf.projections(r).elements, n);
}

// beta(0) + sum_r s_r beta(r+1) for the scores s of x: the local regression at x.
double regressionAt(const Lmodel& rf, const arr& s) {
  double y = rf.beta(0);
  for (int32_t r = 0; r < rf.R; r++) y += s.elements[r] * rf.beta(r + 1);
  return y;
}

// beta(0) + sum_r s_r beta(r+1): the local regression at x, its scores in S.
double localPrediction(Scratch& S, const Lmodel& rf, const arr& x) {
  projectInput(S.scores, S.deflated, rf, x);
  return regressionAt(rf, S.scores);
}

// Upper-triangular M with D = M'M (negative pivots clamp to 0): the packed factor of the scan,
// spread over the rows of M in place from the last row back (row i moves from its packed
// offset to i n + i, never before it).
void choleskyFactor(arr& M, const arr& D) {
  uint32_t n = D.d0();
  M.resize(n, n);
  double* m = M.elements;
  LwprVector::packedFactor(m, D.elements, n);
  for (uint32_t i = n; i-- > 0;) {
    uint32_t from = i * n - i * (i - 1) / 2, to = i * n + i;
    for (uint32_t j = n - i; j-- > 0;) m[to + j] = m[from + j];
    for (uint32_t j = 0; j < i; j++) m[i * n + j] = 0;
  }
}

}  // namespace LwprField
