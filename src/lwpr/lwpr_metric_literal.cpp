// The distance-metric update in its literal form, the reference the fast form
// is checked against: every derivative matrix is built from G(qr) pair by pair
// with sums over its n^2 entries (O(n^4)), and every matrix product is the
// general one with its sums taken left to right. Under the elementwise rule the
// products of steps 4, 5, 10 and 11 and of the rate step are taken entry by entry.
#include <algorithm>
#include <cmath>

#include "src/lwpr/lwpr.h"
#include "src/lwpr/lwpr_metric_steps.h"

using QV::arr;
using namespace LwprMetricSteps;

// G := G(qr) with G(i,j) = [i = r] M(q,j) + [j = r] M(q,i).
static void buildG(arr& G, const arr& M, uint32_t q, uint32_t r) {
  uint32_t n = M.d0();
  G.resize(n, n);
  G = 0.0;
  for (uint32_t j = 0; j < n; j++) G(r, j) += M(q, j);
  for (uint32_t i = 0; i < n; i++) G(i, r) += M(q, i);
}

// res := a . b, the matrix product, or under the elementwise rule a (.) b entry by entry.
static void combine(arr& res, const arr& a, const arr& b, bool elementwise) {
  if (!elementwise) {
    QV::innerProduct(res, a, b);
    return;
  }
  res.resize(a.d0(), a.d1());
  for (uint32_t i = 0; i < a.N(); i++) res.elements[i] = a.elements[i] * b.elements[i];
}

// dwdM(q,r) := -0.5 w z' G(qr) z and dJ2dM(q,r) := 2 penalty sum_ij D(i,j) G(qr)(i,j), q <= r.
static void literalFirstDerivatives(LwprModel::Scratch& S, const Lmodel& rf, double w) {
  uint32_t n = rf.M.d0();
  S.dwdM.resize(n, n);
  S.dwdM = 0.0;
  S.dJ2dM.resize(n, n);
  S.dJ2dM = 0.0;
  for (uint32_t q = 0; q < n; q++)
    for (uint32_t r = q; r < n; r++) {
      buildG(S.G, rf.M, q, r);
      S.dwdM(q, r) = -0.5 * w * QV::scalarProduct(S.G, S.offset, S.offset);
      double s = 0;
      for (uint32_t i = 0; i < n; i++)
        for (uint32_t j = 0; j < n; j++) s += rf.D(i, j) * S.G(i, j);
      S.dJ2dM(q, r) = 2 * rf.penalty * s;
    }
}

// d2J2dM2(q,r) = d2J2dM2(r,q) := 2 penalty (2 D(q,q) + sum_ij G(qr)(i,j)^2), q <= r.
static void literalPenaltyCurvature(LwprModel::Scratch& S, const Lmodel& rf) {
  uint32_t n = rf.M.d0();
  S.d2J2dM2.resize(n, n);
  for (uint32_t q = 0; q < n; q++)
    for (uint32_t r = q; r < n; r++) {
      buildG(S.G, rf.M, q, r);
      double s = 0;
      for (uint32_t i = 0; i < n; i++)
        for (uint32_t j = 0; j < n; j++) s += S.G(i, j) * S.G(i, j);
      S.d2J2dM2(q, r) = S.d2J2dM2(r, q) = 2 * rf.penalty * (2 * rf.D(q, q) + s);
    }
}

// x limited to [-limit, limit] (a NaN stays NaN).
static inline double clamp(double x, double limit) { return std::min(std::max(x, -limit), limit); }

// Meta learning of the rates, literal: leaves learningRates . dJdM in S.rateStep.
static void literalMetaUpdate(LwprModel& m, LwprModel::Scratch& S, Lmodel& rf, double w,
                              const arr& s, double W, double tm, double dJ1dw, double e1,
                              double e2) {
  uint32_t n = rf.M.d0();

  // 1. d2J1dw2, the curvature of the error cost in w
  double d2J1dw2 = costCurvature(rf, S.g, s, w, W, e1, e2);

  // 2. d2J2dM2
  literalPenaltyCurvature(S, rf);

  // 3. d2wdM2(q,r) = d2wdM2(r,q) := dwdM(q,r)^2 / w - w (x_r - c_r)^2
  S.d2wdM2.resize(n, n);
  for (uint32_t q = 0; q < n; q++)
    for (uint32_t r = q; r < n; r++) {
      double d = S.dwdM(q, r);
      double zr = S.offset(r);
      S.d2wdM2(q, r) = S.d2wdM2(r, q) = d * d / w - w * zr * zr;
    }

  // 4. d2JdM2 := dJ1dw d2wdM2 + d2J1dw2 (dwdM . dwdM) + (w / W) d2J2dM2
  combine(S.product, S.dwdM, S.dwdM, m.elementwiseRule);
  S.d2JdM2.resize(n, n);
  for (uint32_t i = 0; i < n * n; i++)
    S.d2JdM2.elements[i] = dJ1dw * S.d2wdM2.elements[i] + d2J1dw2 * S.product.elements[i] +
                           (w / W) * S.d2J2dM2.elements[i];

  // 5. change := ((meta_rate tm) dJdM) . metaTrace, 6. clamped to +-0.1
  S.product.resize(n, n);
  for (uint32_t i = 0; i < n * n; i++)
    S.product.elements[i] = (m.meta_rate * tm) * S.dJdM.elements[i];
  combine(S.change, S.product, rf.metaTrace, m.elementwiseRule);
  for (double* c = S.change.elements; c != S.change.elementsEnd; ++c) *c = clamp(*c, 0.1);

  // 7. logLearningRates -= change, 8. clamped to +-10, 9. learningRates := exp(logLearningRates)
  for (uint32_t i = 0; i < n * n; i++) {
    double& l = rf.logLearningRates.elements[i];
    l -= S.change.elements[i];
    l = clamp(l, 10);
    rf.learningRates.elements[i] = std::exp(l);
  }

  // 10. keep := 1 - (learningRates . d2JdM2) tm, negative entries 0
  combine(S.product, rf.learningRates, S.d2JdM2, m.elementwiseRule);
  S.keep.resize(n, n);
  for (uint32_t i = 0; i < n * n; i++)
    S.keep.elements[i] = std::max(1 - S.product.elements[i] * tm, 0.0);

  // 11. metaTrace := metaTrace (.) keep - (learningRates . dJdM) tm (the decay is element-wise)
  combine(S.rateStep, rf.learningRates, S.dJdM, m.elementwiseRule);
  for (uint32_t i = 0; i < n * n; i++)
    rf.metaTrace.elements[i] =
        rf.metaTrace.elements[i] * S.keep.elements[i] - S.rateStep.elements[i] * tm;
}

// One gradient step on M (and D) of rf, literal; returns FieldChange bits.
int LwprModel::literalDistanceMetric(Scratch& S, Lmodel& rf, const arr& x, double w, const arr& s,
                                     double e1, double e2) {
  uint32_t n = x.N();

  // 1. ready mask (nothing before m_1); 2.-4. W, error sums, transient multiplier tm
  if (!readyMask(S.ready, rf)) return 0;
  double W;
  double tm = errorSums(rf, w, e1, e2, W);

  // 5.1-5.3 g, traceE and dJ1dw
  double dJ1dw = costSlope(S.g, rf, S.ready, s, w, W, e1, e2);

  // 5.4, 5.5 dwdM and dJ2dM with z = x - c; 5.6 dJdM := dJ1dw dwdM + (w / W) dJ2dM
  QV::difference(S.offset, x, rf.center);
  literalFirstDerivatives(S, rf, w);
  S.dJdM.resize(n, n);
  for (uint32_t i = 0; i < n * n; i++)
    S.dJdM.elements[i] = dJ1dw * S.dwdM.elements[i] + (w / W) * S.dJ2dM.elements[i];

  // 6. meta learning of the rates, leaving learningRates . dJdM in rateStep
  if (meta)
    literalMetaUpdate(*this, S, rf, w, s, W, tm, dJ1dw, e1, e2);
  else
    combine(S.rateStep, rf.learningRates, S.dJdM, elementwiseRule);

  // 7. maxM := largest |M(i,j)|
  double maxM = std::fabs(rf.M.elements[0]);
  for (uint32_t i = 0; i < n * n; i++)
    if (std::fabs(rf.M.elements[i]) > maxM) maxM = std::fabs(rf.M.elements[i]);

  // 8. halve the rates whose step (learningRates . dJdM) tm exceeds 0.1 maxM
  bool halved = false;
  for (uint32_t i = 0; i < n * n; i++)
    if (S.rateStep.elements[i] * tm > 0.1 * maxM) {
      rf.learningRates.elements[i] /= 2;
      halved = true;
    }

  // 9. M := M - (learningRates . dJdM) tm with the halved rates
  if (halved) combine(S.rateStep, rf.learningRates, S.dJdM, elementwiseRule);
  for (uint32_t i = 0; i < n * n; i++) rf.M.elements[i] -= S.rateStep.elements[i] * tm;

  // 10. D := M'M
  QV::transpose(S.Mt, rf.M);
  QV::innerProduct(rf.D, S.Mt, rf.M);
  bool finite = true;
  for (uint32_t i = 0; i < n; i++) finite = finite && std::isfinite(rf.D.elements[i * n + i]);
  rf.factorReproducesD = finite;

  // 11. gradient traces of the ready projections
  gradientTraces(rf, S.ready, s, w, e1, tm);
  return halved ? metricMoved | ratesHalved : metricMoved;
}
