// The scalar steps of the distance-metric update (the steps between the matrix
// steps of lwpr_metric.cpp).
#pragma once

#include "src/lwpr/lwpr_output.h"

namespace LwprMetricSteps {

// Step 1, ready mask: m_r := dataCount_r > 0.1 / (1 - lambda_r); whether m_1 is set.
inline bool readyMask(QV::arr& m, const Lmodel& rf) {
  m.resize(rf.R);
  for (int32_t r = 0; r < rf.R; r++) m(r) = rf.dataCount(r) > 0.1 / (1 - rf.lambda(r)) ? 1 : 0;
  return m(1) != 0;
}

// Steps 2 to 4: W := lambda0 weightSum0 + w; the error sums
//   fitErrorSum := lambda0 fitErrorSum + w e2^2, predictionErrorSums_r := lambda_r (...) + w e1^2;
// returns the transient multiplier tm := min((fitErrorSum / predictionErrorSums_R-1)^4, 1).
inline double errorSums(Lmodel& rf, double w, double e1, double e2, double& W) {
  double lambda0 = rf.lambda(0);
  W = lambda0 * rf.weightSum(0) + w;
  rf.fitErrorSum = lambda0 * rf.fitErrorSum + w * e2 * e2;
  for (int32_t r = 0; r < rf.R; r++)
    rf.predictionErrorSums(r) = rf.lambda(r) * rf.predictionErrorSums(r) + w * e1 * e1;
  double ratio = rf.fitErrorSum / (rf.predictionErrorSums(rf.R - 1) + 1e-10);
  double tm = (ratio * ratio) * (ratio * ratio);
  return tm > 1 ? 1 : tm;
}

// Steps 5.1 to 5.3: g_r := m_r s_r / scoreSquares_r; traceE := lambda0 traceE + w e1^2;
// returns dJ1dw := (e1^2 - 2 e2 sum_r g_r traceH_r - 2 sum_r g_r^2 traceR_r) / W - traceE / W^2.
inline double costSlope(QV::arr& g, Lmodel& rf, const QV::arr& m, const QV::arr& s, double w,
                        double W, double e1, double e2) {
  g.resize(rf.R);
  for (int32_t r = 0; r < rf.R; r++) g(r) = m(r) * s(r) / rf.scoreSquares(r);
  rf.traceE = rf.lambda(0) * rf.traceE + w * e1 * e1;
  double gh = 0, ggr = 0;
  for (int32_t r = 0; r < rf.R; r++) {
    gh += g(r) * rf.traceH(r);
    ggr += g(r) * g(r) * rf.traceR(r);
  }
  return (e1 * e1 - 2 * e2 * gh - 2 * ggr) / W - rf.traceE / (W * W);
}

// Meta step 1: d2J1dw2 := -e1^2/W^2 - (2/W) S1 + 2 e2^2 h / (W w) - S2 / W^2 + traceE / W^3 with
// S1 := sum_r traceH_r (-e2 g_r / W - 2 e2 (s.g) g_r), S2 := e1^2 - 2 e2 sum_r g_r traceH_r,
// h := w (s.g).
inline double costCurvature(const Lmodel& rf, const QV::arr& g, const QV::arr& s, double w,
                            double W, double e1, double e2) {
  double sg = 0, gh = 0;
  for (int32_t r = 0; r < rf.R; r++) {
    sg += s(r) * g(r);
    gh += g(r) * rf.traceH(r);
  }
  double S1 = 0;
  for (int32_t r = 0; r < rf.R; r++) S1 += rf.traceH(r) * (-e2 * g(r) / W - 2 * e2 * sg * g(r));
  double S2 = e1 * e1 - 2 * e2 * gh;
  double h = w * sg;
  return -e1 * e1 / (W * W) - (2 / W) * S1 + 2 * e2 * e2 * h / (W * w) - S2 / (W * W) +
         rf.traceE / (W * W * W);
}

// Step 11: with h := w sum_r m_r s_r^2 / scoreSquares_r, for every ready projection
//   traceH_r := lambda0 traceH_r + w e1 s_r tm / (1 - h),
//   traceR_r := lambda0 traceR_r + w^2 e1^2 s_r^2 tm / (1 - h).
inline void gradientTraces(Lmodel& rf, const QV::arr& m, const QV::arr& s, double w, double e1,
                           double tm) {
  double lambda0 = rf.lambda(0);
  double h = 0;
  for (int32_t r = 0; r < rf.R; r++) h += m(r) * s(r) * s(r) / rf.scoreSquares(r);
  h *= w;
  for (int32_t r = 0; r < rf.R; r++) {
    if (m(r) != 1) continue;
    rf.traceH(r) = lambda0 * rf.traceH(r) + w * e1 * s(r) * tm / (1 - h);
    rf.traceR(r) = lambda0 * rf.traceR(r) + w * w * e1 * e1 * s(r) * s(r) * tm / (1 - h);
  }
}

}  // namespace LwprMetricSteps

// The derivatives of the fast form (lwpr_metric.cpp), open to the tests that compare them
// with finite differences; metricSlopes fills S with z, M z, dwdM, the penalty's gradient and
// dJdM := dJ1dw dwdM + share dJ2dM.
void metricSlopes(LwprMetricSlopes& S, const Lmodel& rf, const QV::arr& x, double w,
                  double dJ1dw = 0, double share = 0);
double weightCurvature(double dwdM, double w, double zr);
double penaltyCurvature(const Lmodel& rf, double rowSquares, uint32_t q, uint32_t r);
