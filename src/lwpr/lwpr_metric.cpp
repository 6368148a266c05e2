// The distance-metric update: one gradient step on the factor M of D = M'M
// against the weighted error cost plus a penalty on large metrics, with
// learning rates adapted by meta learning. The three sums over G(qr) are
// taken in closed form:
//   sum_ij D(i,j) G(qr)(i,j) = (M (D + D'))(q,r)
//   z' G(qr) z              = 2 z_r (M z)_q
//   sum_ij G(qr)(i,j)^2     = 2 sum_j M(q,j)^2 + 2 M(q,r)^2
// which makes the update O(n^3) instead of O(n^4).
#include "src/lwpr/lwpr_metric.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "src/lwpr/lwpr.h"

using QV::arr;

// Which operands of a product are upper triangular (zero below the diagonal).
enum Triangles { general = 0, leftUpper = 1, rightUpper = 2, bothUpper = 3 };

// z[j] += a b[j] for j in [from, n), two at a time (the compiler packs the pairs).
static inline void addScaled(double* __restrict z, double a, const double* __restrict b,
                             size_t from, size_t n) {
  size_t j = from;
  for (; j + 2 <= n; j += 2) {
    z[j] += a * b[j];
    z[j + 1] += a * b[j + 1];
  }
  for (; j < n; j++) z[j] += a * b[j];
}

// z[j] = (z[j] + a0 b0[j]) + a1 b1[j] for j in [from, n): two steps of addScaled in one pass.
static inline void addScaled2(double* __restrict z, double a0, const double* __restrict b0,
                              double a1, const double* __restrict b1, size_t from, size_t n) {
  size_t j = from;
  for (; j + 2 <= n; j += 2) {
    z[j] = (z[j] + a0 * b0[j]) + a1 * b1[j];
    z[j + 1] = (z[j + 1] + a0 * b0[j + 1]) + a1 * b1[j + 1];
  }
  for (; j < n; j++) z[j] = (z[j] + a0 * b0[j]) + a1 * b1[j];
}

// z[j] = (((z[j] + a0 b0[j]) + a1 b1[j]) + a2 b2[j]) + a3 b3[j] for j in [from, n).
static inline void addScaled4(double* __restrict z, const double* a, const double* __restrict b0,
                              const double* __restrict b1, const double* __restrict b2,
                              const double* __restrict b3, size_t from, size_t n) {
  double a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
  size_t j = from;
  for (; j + 2 <= n; j += 2) {
    z[j] = (((z[j] + a0 * b0[j]) + a1 * b1[j]) + a2 * b2[j]) + a3 * b3[j];
    z[j + 1] = (((z[j + 1] + a0 * b0[j + 1]) + a1 * b1[j + 1]) + a2 * b2[j + 1]) + a3 * b3[j + 1];
  }
  for (; j < n; j++) z[j] = (((z[j] + a0 * b0[j]) + a1 * b1[j]) + a2 * b2[j]) + a3 * b3[j];
}

// x limited to [-limit, limit] (a NaN stays NaN).
static inline double clamp(double x, double limit) { return std::min(std::max(x, -limit), limit); }

// z[j] += sum_k c[k stride] b(k,j) over the rows k = k0 .. n-1 of the n x n matrix b, for
// j from `from' (or from k, when b is upper triangular); each z[j] adds its terms in
// increasing k, four rows of b per pass.
static void addRows(double* z, const double* c, uint32_t stride, const double* b, uint32_t k0,
                    uint32_t n, uint32_t from, bool upperB) {
  uint32_t k = k0;
  // b(k+1,k) = b(k+2,k) = ... = 0 when b is upper triangular: a group of rows may start at k
  for (; k + 4 <= n; k += 4) {
    double a[4] = {c[k * stride], c[(k + 1) * stride], c[(k + 2) * stride], c[(k + 3) * stride]};
    addScaled4(z, a, b + k * n, b + (k + 1) * n, b + (k + 2) * n, b + (k + 3) * n,
               upperB && k > from ? k : from, n);
  }
  for (; k + 2 <= n; k += 2)
    addScaled2(z, c[k * stride], b + k * n, c[(k + 1) * stride], b + (k + 1) * n,
               upperB && k > from ? k : from, n);
  if (k < n) addScaled(z, c[k * stride], b + k * n, upperB && k > from ? k : from, n);
}

// z := a . b for n x n matrices, skipping the known zeros; every z(i,j) is summed over k
// in increasing order as in the general product. The literal form is innerProduct.
static void product(arr& z, const arr& a, const arr& b, int shape, bool literal) {
  if (literal) {
    QV::innerProduct(z, a, b);
    return;
  }
  uint32_t n = a.d0();
  z.resize(n, n);
  z.zeroBytes();
  for (uint32_t i = 0; i < n; i++)
    addRows(z.elements + i * n, a.elements + i * n, 1, b.elements, (shape & leftUpper) ? i : 0, n,
            0, shape & rightUpper);
}

// dwdM(q,r) := -w z_r (M z)_q and dJ2dM(q,r) := 2 penalty (M (D + D'))(q,r), q <= r.
static void firstDerivatives(LwprModel::Scratch& S, const Lmodel& rf, double w) {
  uint32_t n = rf.M.d0();
  const double* z = S.offset.elements;

  // Mz := M z
  S.offsetMetric.resize(n);
  for (uint32_t q = 0; q < n; q++) {
    const double* Mq = rf.M.elements + q * n;
    double s = 0;
    for (uint32_t j = 0; j < n; j++) s += Mq[j] * z[j];
    S.offsetMetric.elements[q] = s;
  }

  // sym := D + D'
  arr& sym = S.G;
  sym.resize(n, n);
  for (uint32_t i = 0; i < n; i++)
    for (uint32_t j = 0; j < n; j++)
      sym.elements[i * n + j] = rf.D.elements[i * n + j] + rf.D.elements[j * n + i];

  // dJ2dM := 2 penalty (M sym), upper triangle
  S.dJ2dM.resize(n, n);
  S.dJ2dM.zeroBytes();
  for (uint32_t q = 0; q < n; q++) {
    double* row = S.dJ2dM.elements + q * n;
    addRows(row, rf.M.elements + q * n, 1, sym.elements, 0, n, q, false);
    for (uint32_t r = q; r < n; r++) row[r] *= 2 * rf.penalty;
  }

  // dwdM, upper triangle
  S.dwdM.resize(n, n);
  S.dwdM.zeroBytes();
  for (uint32_t q = 0; q < n; q++) {
    double mzq = S.offsetMetric.elements[q];
    for (uint32_t r = q; r < n; r++) S.dwdM.elements[q * n + r] = -w * z[r] * mzq;
  }
}

// d2J2dM2(q,r) = d2J2dM2(r,q) := 4 penalty (D(q,q) + sum_j M(q,j)^2 + M(q,r)^2), q <= r.
static void penaltyCurvature(LwprModel::Scratch& S, const Lmodel& rf) {
  uint32_t n = rf.M.d0();
  S.d2J2dM2.resize(n, n);
  for (uint32_t q = 0; q < n; q++) {
    const double* Mq = rf.M.elements + q * n;
    double rowSquares = 0;
    for (uint32_t j = 0; j < n; j++) rowSquares += Mq[j] * Mq[j];
    for (uint32_t r = q; r < n; r++) {
      double v = 2 * rf.penalty * (2 * rf.D(q, q) + (2 * rowSquares + 2 * Mq[r] * Mq[r]));
      S.d2J2dM2.elements[q * n + r] = S.d2J2dM2.elements[r * n + q] = v;
    }
  }
}

// D := M'M, the upper half summed and mirrored; M may stand for D in the
// activation while D is finite (its diagonal bounds every entry of M).
static void metricFromFactor(LwprModel::Scratch& S, Lmodel& rf, bool literal) {
  uint32_t n = rf.M.d0();
  if (literal) {
    literalMetric(S, rf);
  } else {
    rf.D.resize(n, n);
    rf.D.zeroBytes();
    // D(i,j) := sum_k M(k,i) M(k,j), j >= i
    for (uint32_t i = 0; i < n; i++)
      addRows(rf.D.elements + i * n, rf.M.elements + i, n, rf.M.elements, 0, n, i, false);
    for (uint32_t i = 0; i < n; i++)
      for (uint32_t j = 0; j < i; j++) rf.D.elements[i * n + j] = rf.D.elements[j * n + i];
  }
  bool finite = true;
  for (uint32_t i = 0; i < n; i++) finite = finite && std::isfinite(rf.D.elements[i * n + i]);
  rf.factorReproducesD = finite;
}

// One gradient step on M (and D) of rf for the sample x with errors e1 and e2.
void LwprModel::updateDistanceMetric(Lmodel& rf, const arr& x, double e1, double e2) {
  double w = activation(rf, x);
  projectInput(scratch.metricScores, rf, x);
  updateDistanceMetric(rf, x, w, scratch.metricScores, e1, e2);
}

// The same step where the activation w and the scores s of x are already known.
void LwprModel::updateDistanceMetric(Lmodel& rf, const arr& x, double w, const arr& s, double e1,
                                     double e2) {
  Scratch& S = scratch;
  uint32_t n = x.N();
  uint32_t R = rf.R;
  bool literal = literalMetric;

  // 1. ready mask: m_r := dataCount_r > 0.1 / (1 - lambda_r); nothing before m_1
  arr& m = S.ready;
  m.resize(R);
  for (uint32_t r = 0; r < R; r++) m(r) = rf.dataCount(r) > 0.1 / (1 - rf.lambda(r)) ? 1 : 0;
  if (m(1) == 0) return;

  // 2. W := lambda0 weightSum0 + w
  double lambda0 = rf.lambda(0);
  double W = lambda0 * rf.weightSum(0) + w;

  // 3. error sums
  rf.fitErrorSum = lambda0 * rf.fitErrorSum + w * e2 * e2;
  for (uint32_t r = 0; r < R; r++)
    rf.predictionErrorSums(r) = rf.lambda(r) * rf.predictionErrorSums(r) + w * e1 * e1;

  // 4. transient multiplier: tm := min((fitErrorSum / predictionErrorSums_R-1)^4, 1)
  double tm = std::pow(rf.fitErrorSum / (rf.predictionErrorSums(R - 1) + 1e-10), 4);
  if (tm > 1) tm = 1;

  // 5.1 g_r := m_r s_r / scoreSquares_r;  5.2 traceE := lambda0 traceE + w e1^2
  arr& g = S.g;
  g.resize(R);
  for (uint32_t r = 0; r < R; r++) g(r) = m(r) * s(r) / rf.scoreSquares(r);
  rf.traceE = lambda0 * rf.traceE + w * e1 * e1;

  // 5.3 dJ1dw := (e1^2 - 2 e2 sum g traceH - 2 sum g^2 traceR) / W - traceE / W^2
  double gh = 0, ggr = 0;
  for (uint32_t r = 0; r < R; r++) {
    gh += g(r) * rf.traceH(r);
    ggr += g(r) * g(r) * rf.traceR(r);
  }
  double dJ1dw = (e1 * e1 - 2 * e2 * gh - 2 * ggr) / W - rf.traceE / (W * W);

  // 5.4, 5.5 dwdM and dJ2dM with z = x - c
  QV::difference(S.offset, x, rf.center);
  if (literal)
    literalFirstDerivatives(S, rf, w);
  else
    firstDerivatives(S, rf, w);

  // 5.6 dJdM := dJ1dw dwdM + (w / W) dJ2dM
  S.dJdM.resize(n, n);
  for (uint32_t i = 0; i < n * n; i++)
    S.dJdM.elements[i] = dJ1dw * S.dwdM.elements[i] + (w / W) * S.dJ2dM.elements[i];

  // 6. meta learning of the rates; it leaves learningRates . dJdM in rateStep
  if (meta)
    metaUpdate(rf, w, s, W, tm, dJ1dw, e1, e2);
  else
    product(S.rateStep, rf.learningRates, S.dJdM, rightUpper, literal);

  // 7. maxM := largest |M(i,j)|
  double maxM = std::fabs(rf.M.elements[0]);
  for (uint32_t i = 0; i < n * n; i++)
    if (std::fabs(rf.M.elements[i]) > maxM) maxM = std::fabs(rf.M.elements[i]);

  // 8. halve the rates whose step (learningRates . dJdM) tm exceeds 0.1 maxM
  bool halved = false;
  arr& dirty = S.dirtyRows;
  dirty.resize(n);
  dirty = 0.0;
  for (uint32_t i = 0; i < n; i++)
    for (uint32_t j = 0; j < n; j++)
      if (S.rateStep.elements[i * n + j] * tm > 0.1 * maxM) {
        rf.learningRates.elements[i * n + j] /= 2;
        dirty.elements[i] = 1;
        halved = true;
      }
  if (halved && verbosity) std::cout << "Lwpr: Reducing learning rate" << std::endl;

  // 9. M := M - (learningRates . dJdM) tm with the halved rates
  if (halved) {
    if (literal) {
      product(S.rateStep, rf.learningRates, S.dJdM, general, true);
    } else {
      // only the rows with a halved rate change: recompute them
      for (uint32_t i = 0; i < n; i++) {
        if (!dirty.elements[i]) continue;
        double* si = S.rateStep.elements + i * n;
        const double* ai = rf.learningRates.elements + i * n;
        for (uint32_t j = 0; j < n; j++) si[j] = 0;
        addRows(si, ai, 1, S.dJdM.elements, 0, n, 0, true);
      }
    }
  }
  for (uint32_t i = 0; i < n * n; i++) rf.M.elements[i] -= S.rateStep.elements[i] * tm;

  // 10. D := M'M
  metricFromFactor(S, rf, literal);

  // 11. gradient traces of the ready projections, h := w sum_r m_r s_r^2 / scoreSquares_r
  double h = 0;
  for (uint32_t r = 0; r < R; r++) h += m(r) * s(r) * s(r) / rf.scoreSquares(r);
  h *= w;
  for (uint32_t r = 0; r < R; r++) {
    if (m(r) != 1) continue;
    rf.traceH(r) = lambda0 * rf.traceH(r) + w * e1 * s(r) * tm / (1 - h);
    rf.traceR(r) = lambda0 * rf.traceR(r) + w * w * e1 * e1 * s(r) * s(r) * tm / (1 - h);
  }
}

// Meta learning: moves the log learning rates along the meta trace and updates
// the trace with the curvature of the cost; leaves learningRates . dJdM in rateStep.
void LwprModel::metaUpdate(Lmodel& rf, double w, const arr& s, double W, double tm, double dJ1dw,
                           double e1, double e2) {
  Scratch& S = scratch;
  uint32_t n = rf.M.d0();
  uint32_t R = rf.R;
  bool literal = literalMetric;
  const arr& g = S.g;

  // 1. d2J1dw2 := -e1^2/W^2 - (2/W) S1 + 2 e2^2 h / (W w) - S2 / W^2 + traceE / W^3
  double sg = 0, gh = 0;
  for (uint32_t r = 0; r < R; r++) {
    sg += s(r) * g(r);
    gh += g(r) * rf.traceH(r);
  }
  double S1 = 0;
  for (uint32_t r = 0; r < R; r++) S1 += rf.traceH(r) * (-e2 * g(r) / W - 2 * e2 * sg * g(r));
  double S2 = e1 * e1 - 2 * e2 * gh;
  double h = w * sg;
  double d2J1dw2 = -e1 * e1 / (W * W) - (2 / W) * S1 + 2 * e2 * e2 * h / (W * w) - S2 / (W * W) +
                   rf.traceE / (W * W * W);

  // 2. d2J2dM2
  if (literal)
    literalPenaltyCurvature(S, rf);
  else
    penaltyCurvature(S, rf);

  // 3. d2wdM2(q,r) = d2wdM2(r,q) := dwdM(q,r)^2 / w - w (x_r - c_r)^2
  S.d2wdM2.resize(n, n);
  for (uint32_t q = 0; q < n; q++)
    for (uint32_t r = q; r < n; r++) {
      double d = S.dwdM.elements[q * n + r];
      double zr = S.offset.elements[r];
      S.d2wdM2.elements[q * n + r] = S.d2wdM2.elements[r * n + q] = d * d / w - w * zr * zr;
    }

  // 4. d2JdM2 := dJ1dw d2wdM2 + d2J1dw2 (dwdM . dwdM) + (w / W) d2J2dM2
  product(S.product, S.dwdM, S.dwdM, bothUpper, literal);
  S.d2JdM2.resize(n, n);
  for (uint32_t i = 0; i < n * n; i++)
    S.d2JdM2.elements[i] = dJ1dw * S.d2wdM2.elements[i] + d2J1dw2 * S.product.elements[i] +
                           (w / W) * S.d2J2dM2.elements[i];

  // 5. change := ((meta_rate tm) dJdM) . metaTrace, 6. clamped to +-0.1
  S.product.resize(n, n);
  for (uint32_t i = 0; i < n * n; i++)
    S.product.elements[i] = (meta_rate * tm) * S.dJdM.elements[i];
  product(S.change, S.product, rf.metaTrace, leftUpper, literal);
  for (double* c = S.change.elements; c != S.change.elementsEnd; ++c) *c = clamp(*c, 0.1);

  // 7. logLearningRates -= change, 8. clamped to +-10, 9. learningRates := exp(logLearningRates)
  for (uint32_t i = 0; i < n * n; i++) {
    double& l = rf.logLearningRates.elements[i];
    l -= S.change.elements[i];
    l = clamp(l, 10);
    rf.learningRates.elements[i] = std::exp(l);
  }

  // 10. keep := 1 - (learningRates . d2JdM2) tm, negative entries 0
  product(S.product, rf.learningRates, S.d2JdM2, general, literal);
  S.keep.resize(n, n);
  for (uint32_t i = 0; i < n * n; i++) {
    double v = 1 - S.product.elements[i] * tm;
    S.keep.elements[i] = std::max(v, 0.0);
  }

  // 11. metaTrace := metaTrace (.) keep - (learningRates . dJdM) tm. The decay by keep is
  // element-wise: as a matrix product with keep (entries near 1) it would multiply the
  // trace by about n at every update until it overflows.
  product(S.rateStep, rf.learningRates, S.dJdM, rightUpper, literal);
  for (uint32_t i = 0; i < n * n; i++)
    rf.metaTrace.elements[i] =
        rf.metaTrace.elements[i] * S.keep.elements[i] - S.rateStep.elements[i] * tm;
}
