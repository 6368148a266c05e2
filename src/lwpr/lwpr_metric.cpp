// The distance-metric update: one gradient step on the factor M of D = M'M
// against the weighted error cost plus a penalty on large metrics, with
// learning rates adapted by meta learning. The sums over G(qr) are taken in
// closed form,
//   sum_ij D(i,j) G(qr)(i,j) = (M (D + D'))(q,r)
//   z' G(qr) z              = 2 z_r (M z)_q
//   sum_ij G(qr)(i,j)^2     = 2 sum_j M(q,j)^2 + 2 M(q,r)^2
// which makes the update O(n^3) instead of O(n^4). dwdM(q,r) = -w z_r (M z)_q is
// of rank one, so dwdM . dwdM comes from running sums along its rows; the
// element-wise steps are fused into single passes over the matrices, and the
// products skip the known zeros of the upper-triangular derivatives.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "src/lwpr/lwpr.h"
#include "src/lwpr/lwpr_metric_steps.h"
#include "src/lwpr/lwpr_vector.h"

using QV::arr;
using namespace LwprMetricSteps;
using namespace LwprVector;

// Whether D(i,j) = D(j,i) for every pair (D as D := M'M leaves it).
static bool symmetric(const double* D, uint32_t n) {
  for (uint32_t i = 0; i < n; i++)
    for (uint32_t j = 0; j < i; j++)
      if (!(D[i * n + j] == D[j * n + i])) return false;
  return true;
}

// Fills S: dwdM(q,r) := -w z_r (M z)_q and dJ2dM(q,r) := 2 penalty (M (D + D'))(q,r) for
// q <= r, 0 below, with z := x - c and M z: the derivatives of w and of the penalty by M(q,r);
// in the same pass dJdM := dJ1dw dwdM + share dJ2dM. A symmetric D gives M (D + D') = 2 (M D)
// to the last bit (doubling is exact), so D + D' is formed only otherwise.
void metricSlopes(LwprMetricSlopes& S, const Lmodel& rf, const arr& x, double w,
                  double dJ1dw, double share) {
  uint32_t n = x.N();
  S.z.resize(n);
  S.Mz.resize(n);
  subtract(S.z.elements, x.elements, rf.center.elements, n);
  matVec(S.Mz.elements, rf.M.elements, S.z.elements, n);

  // penaltyGradient := M D (times 2 penalty 2) or M (D + D') (times 2 penalty), upper triangle
  S.penaltyGradient.resize(n, n);
  double scale = 2 * rf.penalty;
  if (symmetric(rf.D.elements, n)) {
    matMulUpperPart(S.penaltyGradient.elements, rf.M.elements, rf.D.elements, n);
    scale *= 2;
  } else {
    S.metricSum.resize(n, n);
    for (uint32_t i = 0; i < n; i++)
      for (uint32_t j = 0; j < n; j++)
        S.metricSum.elements[i * n + j] = rf.D.elements[i * n + j] + rf.D.elements[j * n + i];
    matMulUpperPart(S.penaltyGradient.elements, rf.M.elements, S.metricSum.elements, n);
  }
  S.dwdM.resize(n, n);
  S.dJdM.resize(n, n);
  S.weightSlope.resize(n);
  for (uint32_t q = 0; q < n; q++) S.weightSlope.elements[q] = -w * S.Mz.elements[q];
  metricSlopeRows(S.dwdM.elements, S.penaltyGradient.elements, S.dJdM.elements,
                  S.weightSlope.elements, S.z.elements, scale, dJ1dw, share, n);
}

// d2wdM2(q,r) = dwdM(q,r)^2 / w - w z_r^2, the second derivative of w by M(q,r).
double weightCurvature(double dwdM, double w, double zr) { return dwdM * dwdM / w - w * zr * zr; }

// d2J2dM2(q,r) = 2 penalty (2 D(q,q) + 2 sum_j M(q,j)^2 + 2 M(q,r)^2), the curvature of the
// penalty the update uses for M(q,r) (rowSquares = sum_j M(q,j)^2).
double penaltyCurvature(const Lmodel& rf, double rowSquares, uint32_t q, uint32_t r) {
  uint32_t n = rf.M.d0();
  double Mqr = rf.M.elements[q * n + r];
  return 2 * rf.penalty * (2 * rf.D.elements[q * n + q] + (2 * rowSquares + 2 * Mqr * Mqr));
}

// Halves the rates whose step (learningRates . dJdM) tm in rateStep exceeds limit, taking the
// step of a row with a halved rate again (row by row: a row's step needs only its own rates);
// whether any was halved.
static bool halveLargeSteps(arr& rateStep, arr& learningRates, const arr& dJdM, double tm,
                            double limit, bool elementwise) {
  uint32_t n = dJdM.d0();
  bool halved = anyAbove(rateStep.elements, tm, limit, n * n);
  for (uint32_t i = 0; i < n && halved; i++) {
    double* step = rateStep.elements + i * n;
    double* rates = learningRates.elements + i * n;
    bool rowHalved = false;
    for (uint32_t j = 0; j < n; j++)
      if (step[j] * tm > limit) {
        rates[j] /= 2;
        rowHalved = true;
      }
    if (rowHalved && elementwise)
      multiply(step, rates, dJdM.elements + i * n, n);
    else if (rowHalved)
      rowTimesUpper(step, rates, dJdM.elements, n);
  }
  return halved;
}

// D := M'M; M may stand for D in the activation while D's diagonal is finite.
static void metricFromFactor(Lmodel& rf) {
  uint32_t n = rf.M.d0();
  gram(rf.D.elements, rf.M.elements, n);
  bool finite = true;
  for (uint32_t i = 0; i < n; i++) finite = finite && std::isfinite(rf.D.elements[i * n + i]);
  rf.factorReproducesD = finite;
}

// One gradient step on M (and D) of rf for the sample x of activation w and scores s with
// errors e1 and e2, in the buffers S; returns FieldChange bits (metricMoved once the second
// projection is ready, ratesHalved).
int LwprModel::updateDistanceMetric(LwprMetricScratch& S, Lmodel& rf, const arr& x, double w,
                                    const arr& s, double e1, double e2) {
  uint32_t n = x.N(), nn = n * n;

  // 1. ready mask (nothing before m_1); 2.-4. W, error sums, transient multiplier tm
  if (!readyMask(S.ready, rf)) return 0;
  double W;
  double tm = errorSums(rf, w, e1, e2, W);

  // 5.1-5.3 g, traceE and dJ1dw
  double dJ1dw = costSlope(S.g, rf, S.ready, s, w, W, e1, e2);

  // 5.4 dwdM, 5.5 dJ2dM and 5.6 dJdM := dJ1dw dwdM + (w / W) dJ2dM (upper triangles), z = x - c
  metricSlopes(S.slopes, rf, x, w, dJ1dw, w / W);
  const arr& dJdM = S.slopes.dJdM;

  // 7. maxM := largest |M(i,j)|, with the row sums rowSquares_q := sum_j M(q,j)^2 in the pass
  //    (ahead of step 6, whose curvature takes them; step 6 leaves M as it is)
  S.rowSquares.resize(n);
  double maxM = rowSquaresMax(S.rowSquares.elements, rf.M.elements, n);

  // 6. meta learning of the rates; rateStep := learningRates . dJdM (or entry by entry)
  S.rateStep.resize(n, n);
  if (meta)
    metaUpdate(S.meta, S.rateStep, rf, S.slopes, S.g, S.rowSquares, w, s, W, tm, dJ1dw, e1, e2);
  else if (elementwiseRule)
    multiply(S.rateStep.elements, rf.learningRates.elements, dJdM.elements, nn);
  else
    matMulUpperRight(S.rateStep.elements, rf.learningRates.elements, dJdM.elements, n);

  // 8. halve the rates whose step (learningRates . dJdM) tm exceeds 0.1 maxM; 9. M := M -
  //    (learningRates . dJdM) tm with the halved rates
  bool halved =
      halveLargeSteps(S.rateStep, rf.learningRates, dJdM, tm, 0.1 * maxM, elementwiseRule);
  addScaled(rf.M.elements, S.rateStep.elements, -tm, nn);

  // 10. D := M'M
  metricFromFactor(rf);

  // 11. gradient traces of the ready projections
  gradientTraces(rf, S.ready, s, w, e1, tm);
  return halved ? metricMoved | ratesHalved : metricMoved;
}

// Meta learning: moves the log learning rates along the meta trace and updates the trace
// with the curvature of the cost; fills rateStep := learningRates . dJdM on the way. Reads the
// slopes (z, M z, dwdM, dJdM), g and the row sums of M's squares; works in its own S.
void LwprModel::metaUpdate(LwprMetaScratch& S, arr& rateStep, Lmodel& rf,
                           const LwprMetricSlopes& slopes, const arr& g, const arr& rowSquares,
                           double w, const arr& s, double W, double tm, double dJ1dw, double e1,
                           double e2) {
  uint32_t n = rf.M.d0(), nn = n * n;

  // 1. d2J1dw2, the curvature of the error cost in w
  double d2J1dw2 = costCurvature(rf, g, s, w, W, e1, e2);

  // 2. gradientSquare := dwdM . dwdM, upper triangular: dwdM(q,k) = -w z_k (M z)_q makes
  //    gradientSquare(q,r) = -w dwdM(q,r) sum_{q<=k<=r} z_k (M z)_k, a running sum along the
  //    row (dwdM(q,r)^2 entry by entry under the elementwise rule); taken inside step 3
  // 3. d2JdM2 := dJ1dw d2wdM2 + d2J1dw2 gradientSquare + (w / W) d2J2dM2, the diagonal second
  //    derivatives d2wdM2 and d2J2dM2 of w and of the penalty stored at (q,r) and (r,q), q <= r,
  //    with rowSquares_q = sum_j M(q,j)^2 from step 7
  S.d2JdM2.resize(n, n);
  S.zMz.resize(n);
  S.zMzSums.resize(n);
  multiply(S.zMz.elements, slopes.z.elements, slopes.Mz.elements, n);
  metricCurvature(S.d2JdM2.elements, slopes.dwdM.elements, slopes.z.elements, S.zMz.elements,
                  rf.M.elements, rf.D.elements, rowSquares.elements, S.zMzSums.elements, w,
                  dJ1dw, d2J1dw2, w / W, 2 * rf.penalty, elementwiseRule, n);
  const double* C = S.d2JdM2.elements;

  // 4. traceStep := dJdM . metaTrace; for every entry, in one pass:
  //    change := clamp((meta_rate tm) traceStep, 0.1),
  //    logLearningRates := clamp(logLearningRates - change, 10),
  //    learningRates := exp(logLearningRates)
  S.traceStep.resize(n, n);
  if (elementwiseRule)
    multiply(S.traceStep.elements, slopes.dJdM.elements, rf.metaTrace.elements, nn);
  else
    matMulUpperLeft(S.traceStep.elements, slopes.dJdM.elements, rf.metaTrace.elements, n);
  clampedStepExp(rf.logLearningRates.elements, rf.learningRates.elements, S.traceStep.elements,
                 meta_rate * tm, nn);

  // 5. curvatureStep := learningRates . d2JdM2, rateStep := learningRates . dJdM;
  //    metaTrace := metaTrace (.) max(1 - curvatureStep tm, 0) - rateStep tm. The decay is
  //    element-wise: as a matrix product with entries near 1 it would multiply the trace by
  //    about n at every update until it overflows.
  S.curvatureStep.resize(n, n);
  if (elementwiseRule) {
    multiply(S.curvatureStep.elements, rf.learningRates.elements, C, nn);
    multiply(rateStep.elements, rf.learningRates.elements, slopes.dJdM.elements, nn);
  } else {
    matMul2(S.curvatureStep.elements, rateStep.elements, rf.learningRates.elements, C,
            slopes.dJdM.elements, n);
  }
  decay(rf.metaTrace.elements, S.curvatureStep.elements, rateStep.elements, tm, nn);
}
