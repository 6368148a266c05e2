// Input normalisation, the activation, projection and local prediction of a
// receptive field, the model's prediction and its variance, and the learning
// of normalisation divisors from a batch.
#include <cfloat>
#include <cmath>
#include <iostream>

#include "array/array_text.h"
#include "src/lwpr/lwpr.h"
#include "src/lwpr/lwpr_vector.h"
#include "std/check.h"

using QV::arr;

static const char* const unit = "src/lwpr";

// Halts when a value of the input x (or of its divided form xn) or of the targets y (may be
// null) is not a finite number, naming the call, the value, its column and its row.
void LwprModel::checkFinite(const arr& x, const arr& xn, const arr* y, const char* call) {
  const arr* arrays[] = {&x, &xn, y};
  const char* names[] = {"input", "divided input", "target"};
  for (int a = 0; a < 3; a++) {
    if (!arrays[a]) continue;
    const arr& v = *arrays[a];
    uint32_t width = v.nd() == 2 ? v.d1() : v.N();
    for (uint32_t i = 0; i < v.N(); i++) {
      if (std::isfinite(v.elements[i])) continue;
      uint32_t row = i / width, column = i % width;
      if (a == 1)
        QV_HALT_AT(unit, "LWPR " << call << ": input " << column << " of row " << row << ", "
                                 << x.elements[i] << ", divided by its divisor "
                                 << normalization(column) << " is " << v.elements[i]);
      QV_HALT_AT(unit, "LWPR " << call << ": " << names[a] << ' ' << column << " of row " << row
                               << " is " << v.elements[i] << "; the model takes finite numbers only");
    }
  }
}

// x divided element by element by the divisors; x itself when there are none.
const arr& LwprModel::normalizeInput(const arr& x) {
  if (!normalization.N()) return x;
  bool batch = x.nd() == 2;
  arr& xn = batch && x.d0() > 1 ? normalizedBatch : normalizedInput;
  xn = x;
  uint32_t width = batch ? x.d1() : x.N();
  uint32_t rows = batch ? x.d0() : 1;
  QV_CHECK_AT(unit, normalization.N() == width,
              "normalization doesn't have same dimensionality as input");
  QV_CHECK_AT(unit, normalization.nd() == 1,
              "the input divisors must be a vector, one per input, not an array of "
                  << normalization.nd() << " dimensions");
  // xn(i,j) := x(i,j) / normalization(j), row by row
  for (uint32_t i = 0; i < rows; i++) {
    double* row = xn.elements + i * width;
    for (uint32_t j = 0; j < width; j++) row[j] /= normalization.elements[j];
  }
  return xn;
}

static const char* const misfit = "metric of a receptive field does not fit an input of ";

// factorReproducesD := every (M'M)(i,j) lies within the rounding 4 n eps sqrt(|D(i,i) D(j,j)|)
// of D(i,j), the bound of the factorisation's and of the sum's own rounding errors.
void LwprModel::checkFactor(Lmodel& rf) {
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

// w = exp(-0.5 (x-c)' D (x-c)), exactly 0 beyond the distance 100.
double LwprModel::activation(const Lmodel& rf, const arr& x) { return activation(single.diff, rf, x); }

// The same with z = x - c formed in z.
double LwprModel::activation(arr& z, const Lmodel& rf, const arr& x) {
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
void LwprModel::projectInput(arr& s, arr& z, const Lmodel& rf, const arr& x) {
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
static double regressionAt(const Lmodel& rf, const arr& s) {
  double y = rf.beta(0);
  for (int32_t r = 0; r < rf.R; r++) y += s.elements[r] * rf.beta(r + 1);
  return y;
}

// beta(0) + sum_r s_r beta(r+1): the local regression at x, its scores in S.
double LwprModel::localPrediction(FieldScratch& S, const Lmodel& rf, const arr& x) {
  projectInput(S.scores, S.deflated, rf, x);
  return regressionAt(rf, S.scores);
}

// Prediction of output o at a normalised x: blended or winner-take-all, 0 if none qualifies.
double LwprModel::predictOutput(const arr& x, uint32_t o) {
  prepareWork();
  return predictOutput(work[o], x, o);
}

// The same with the work area of output o.
double LwprModel::predictOutput(OutputWork& W, const arr& x, uint32_t o) {
  const QV::Array<Lmodel>& list = rfs(o);
  double limit = predictionLimit();
  double num = 0, den = 0;
  for (uint32_t k = 0; k < list.N(); k++) {
    const Lmodel& rf = list.elements[k];
    // from the scan block; w = 0 adds nothing to either sum and never beats den >= 0
    double w = scanActivation(W.scan, W.prediction.diff, k, rf, x, limit);
    const double* row = W.scan.regressions.elements + (size_t)k * W.scan.regressions.d1();
    if (!(w >= cut_off) || !row[1] || w == 0) continue;
    bool own = row[0] < 0 || x.N() != W.scan.n;  // the field's arrays do not fit the row
    double y = own ? localPrediction(W.prediction, rf, x)
                   : scanPrediction(W.scan, W.prediction.deflated, k, x);
    if (blend) {
      num += w * y;
      den += w;
    } else if (w > den) {
      num = w * y;
      den = w;
    }
  }
  return den == 0 ? 0 : num / den;
}

// y := predictions of every output for one input, or a k x outDim matrix for a batch; the
// outputs side by side, each output's rows in order.
void LwprModel::predict(const arr& x, arr& y) {
  const arr& xn = normalizeInput(x);
  checkFinite(x, xn, nullptr, "predict");
  if (xn.nd() == 2)
    y.resize(xn.d0(), outDim);
  else
    y.resize(outDim);
  if (!outDim) return;
  prepareWork();
  struct Query {
    LwprModel* model;
    const arr* x;
    arr* y;
  } query{this, &xn, &y};
  auto job = [](void* c, uint32_t o) {
    Query* q = (Query*)c;
    LwprModel& m = *q->model;
    const arr& x = *q->x;
    if (x.nd() != 2) {
      q->y->elements[o] = m.predictOutput(m.work[o], x, o);
      return;
    }
    for (uint32_t i = 0; i < x.d0(); i++) {
      arr row = x.subarray(i);
      q->y->elements[i * m.outDim + o] = m.predictOutput(m.work[o], row, o);
    }
  };
  pool.run(threadCount(), outDim, job, &query);
}

// Variance estimate of the prediction of output o at a normalised x; +inf where no receptive
// field answers (the prediction there is 0).
double LwprModel::predictionVariance(const arr& x, uint32_t o) {
  double yhat = predictOutput(x, o);
  const QV::Array<Lmodel>& list = rfs(o);
  arr& s = single.scores;
  double num = 0, den = 0;
  for (uint32_t k = 0; k < list.N(); k++) {
    const Lmodel& rf = list.elements[k];
    double w = activation(single.diff, rf, x);
    if (!(w >= cut_off) || !rf.trustworthy) continue;
    projectInput(s, single.deflated, rf, x);
    double yk = regressionAt(rf, s);

    // local variance: sigma^2 (1 + w sum_r s_r^2 / scoreSquares_r)
    double sigma2 = rf.cvErrorSum / (rf.weightSum(0) - rf.leverageSum);
    if (!(sigma2 >= 0)) sigma2 = 0;
    double leverage = 0;
    for (int32_t r = 0; r < rf.R; r++) leverage += s(r) * s(r) / rf.scoreSquares(r);
    double v = sigma2 * (1 + w * leverage);

    num += w * (v + (yhat - yk) * (yhat - yk));
    den += w;
  }
  // no receptive field answers: the model knows nothing here, which is no certainty
  return den == 0 ? INFINITY : num / (den * den);
}

// out(j) := population standard deviation of column j of the batch X.
void LwprModel::learnStdNormalization(arr& out, const arr& X) {
  QV_CHECK_AT(unit, X.nd() == 2, "normalization should be learned from a batch of data");
  uint32_t N = X.d0(), n = X.d1();
  out.resize(n);
  for (uint32_t j = 0; j < n; j++) {
    // mean_j := sum_i X(i,j) / N;  var_j := sum_i X(i,j)^2 / N - mean_j^2
    double sum = 0, square = 0;
    for (uint32_t i = 0; i < N; i++) {
      sum += X(i, j);
      square += X(i, j) * X(i, j);
    }
    double mean = sum / N;
    double var = square / N - mean * mean;
    if (var == 0)
      QV_HALT_AT(unit, "std deviation of " << j << "-th input dimension zero -- can't normalize");
    out(j) = std::sqrt(var);
  }
}

// out(j) := max_i X(i,j) - min_i X(i,j).
void LwprModel::learnRangeNormalization(arr& out, const arr& X) {
  QV_CHECK_AT(unit, X.nd() == 2, "normalization should be learned from a batch of data");
  uint32_t N = X.d0(), n = X.d1();
  out.resize(n);
  for (uint32_t j = 0; j < n; j++) {
    double lo = X(0, j), hi = X(0, j);
    for (uint32_t i = 1; i < N; i++) {
      if (X(i, j) < lo) lo = X(i, j);
      if (X(i, j) > hi) hi = X(i, j);
    }
    out(j) = hi - lo;
  }
}
