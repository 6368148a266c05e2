// LWPR in its literal, unoptimised form: the reference the model's fast paths
// are checked against. The activation is the plain quadratic form in D, the
// projection deflates whole arrays, a prediction visits every receptive field,
// and the distance-metric update builds every derivative matrix from G(qr) pair
// by pair with sums over its n^2 entries (O(n^4)) and takes every matrix product
// as the general one, its sums left to right (under the elementwise rule the
// products are taken entry by entry); its scalar steps are written here from
// their formulas, over whole arrays. Only the creation of fields and the
// appending of a projection are the model's own. Allocates freely: it is for
// tests and benchmarks only.
#pragma once

#include <algorithm>
#include <cmath>

#include "array/array_math.h"
#include "src/lwpr/lwpr.h"

namespace LwprLiteral {

using QV::arr;

// w = exp(-0.5 (x - c)' D (x - c)), 0 beyond the distance 100 (not a number stays one).
inline double activation(const Lmodel& rf, const arr& x) {
  double d = QV::weightedSquaredDistance(rf.D, x, rf.center);
  return d > 100 ? 0 : std::exp(-0.5 * d);
}

// s_r = z_r . u_r with z_0 = x - mean and z_r+1 = z_r - s_r p_r.
inline arr scores(const Lmodel& rf, const arr& x) {
  arr z = x - rf.mean, s(rf.R > 0 ? (uint32_t)rf.R : 0);
  for (int32_t r = 0; r < rf.R; r++) {
    s(r) = QV::scalarProduct(z, rf.projections(r));
    z = z - rf.loadings(r) * s(r);
  }
  return s;
}

// beta(0) + sum_r s_r beta(r+1): the local regression at x.
inline double localPrediction(const Lmodel& rf, const arr& x) {
  arr s = scores(rf, x);
  double y = rf.beta(0);
  for (int32_t r = 0; r < rf.R; r++) y += s(r) * rf.beta(r + 1);
  return y;
}

// x divided element by element by the model's divisors (x itself without).
inline arr normalized(const LwprModel& m, const arr& x) {
  arr xn = x;
  uint32_t width = m.normalization.N();
  for (uint32_t i = 0; width && i < xn.N(); i++) xn.elements[i] /= m.normalization(i % width);
  return xn;
}

// Prediction of output o at a normalised x from every field in turn: blended or
// winner-take-all over the trustworthy fields of activation at least cut_off.
inline double predictOutput(const LwprModel& m, const arr& x, uint32_t o) {
  double num = 0, den = 0;
  for (uint32_t k = 0; k < m.rfs(o).N(); k++) {
    const Lmodel& rf = m.rfs(o)(k);
    double w = activation(rf, x);
    if (!(w >= m.cut_off) || !rf.trustworthy) continue;
    double y = localPrediction(rf, x);
    if (m.blend) {
      num += w * y;
      den += w;
    } else if (w > den) {
      num = w * y;
      den = w;
    }
  }
  return den == 0 ? 0 : num / den;
}

// y := the predictions of every output for one input, or a rows x outputs matrix for a batch.
inline void predict(const LwprModel& m, const arr& x, arr& y) {
  arr xn = normalized(m, x);
  if (xn.nd() == 2) {
    y.resize(xn.d0(), m.outDim);
    for (uint32_t i = 0; i < xn.d0(); i++) {
      arr row = xn.subarray(i);
      for (uint32_t o = 0; o < m.outDim; o++) y(i, o) = predictOutput(m, row, o);
    }
  } else {
    y.resize(m.outDim);
    for (uint32_t o = 0; o < m.outDim; o++) y(o) = predictOutput(m, xn, o);
  }
}

// The vectors and matrices of one metric update.
struct MetricWork {
  arr ready, g, z;                        // ready mask, m_r s_r / scoreSquares_r, z = x - c
  arr dwdM, dJ2dM, dJdM;                  // first derivatives by M
  arr d2wdM2, d2J2dM2, d2JdM2;            // diagonal second derivatives by M
  arr change, keep, product, rateStep;    // meta change, trace factor, a product, rates . dJdM
  arr G, Mt;                              // G(qr), and M' of D := M'M
};

// G := G(qr) with G(i,j) = [i = r] M(q,j) + [j = r] M(q,i).
inline void buildG(arr& G, const arr& M, uint32_t q, uint32_t r) {
  uint32_t n = M.d0();
  G.resize(n, n);
  G = 0.0;
  for (uint32_t j = 0; j < n; j++) G(r, j) += M(q, j);
  for (uint32_t i = 0; i < n; i++) G(i, r) += M(q, i);
}

// res := a . b, the matrix product, or under the elementwise rule a (.) b entry by entry.
inline void combine(arr& res, const arr& a, const arr& b, bool elementwise) {
  if (!elementwise) {
    QV::innerProduct(res, a, b);
    return;
  }
  res.resize(a.d0(), a.d1());
  for (uint32_t i = 0; i < a.N(); i++) res.elements[i] = a.elements[i] * b.elements[i];
}

// m_r := 1 where dataCount_r > 0.1 / (1 - lambda_r), else 0.
inline arr readyMask(const Lmodel& rf) {
  arr m(rf.R);
  for (int32_t r = 0; r < rf.R; r++) m(r) = rf.dataCount(r) > 0.1 / (1 - rf.lambda(r)) ? 1 : 0;
  return m;
}

// sum_r a_r b_r c_r
inline double sum3(const arr& a, const arr& b, const arr& c) { return QV::sum(a % b % c); }

// d2J1dw2 := -e1^2/W^2 - (2/W) S1 + 2 e2^2 h / (W w) - S2 / W^2 + traceE / W^3 with
// S1 = sum_r traceH_r (-e2 g_r / W - 2 e2 (s.g) g_r), S2 = e1^2 - 2 e2 sum_r g_r traceH_r,
// h = w (s.g).
inline double costCurvature(const Lmodel& rf, const arr& g, const arr& s, double w, double W,
                            double e1, double e2) {
  double sg = QV::scalarProduct(s, g);
  double S1 = QV::scalarProduct(rf.traceH, g * (-e2 / W) - g * (2 * e2 * sg));
  double S2 = e1 * e1 - 2 * e2 * QV::scalarProduct(g, rf.traceH);
  double h = w * sg;
  return -e1 * e1 / (W * W) - (2 / W) * S1 + 2 * e2 * e2 * h / (W * w) - S2 / (W * W) +
         rf.traceE / (W * W * W);
}

// x limited to [-limit, limit] (a NaN stays NaN).
inline double clamp(double x, double limit) { return std::min(std::max(x, -limit), limit); }

// dwdM(q,r) := -0.5 w z' G(qr) z and dJ2dM(q,r) := 2 penalty sum_ij D(i,j) G(qr)(i,j), q <= r.
inline void firstDerivatives(MetricWork& S, const Lmodel& rf, double w) {
  uint32_t n = rf.M.d0();
  S.dwdM.resize(n, n);
  S.dwdM = 0.0;
  S.dJ2dM.resize(n, n);
  S.dJ2dM = 0.0;
  for (uint32_t q = 0; q < n; q++)
    for (uint32_t r = q; r < n; r++) {
      buildG(S.G, rf.M, q, r);
      S.dwdM(q, r) = -0.5 * w * QV::scalarProduct(S.G, S.z, S.z);
      double s = 0;
      for (uint32_t i = 0; i < n; i++)
        for (uint32_t j = 0; j < n; j++) s += rf.D(i, j) * S.G(i, j);
      S.dJ2dM(q, r) = 2 * rf.penalty * s;
    }
}

// d2J2dM2(q,r) = d2J2dM2(r,q) := 2 penalty (2 D(q,q) + sum_ij G(qr)(i,j)^2), q <= r.
inline void penaltyCurvature(MetricWork& S, const Lmodel& rf) {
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

// Meta learning of the rates: leaves learningRates . dJdM in S.rateStep.
inline void metaUpdate(const LwprModel& m, MetricWork& S, Lmodel& rf, double w, const arr& s,
                       double W, double tm, double dJ1dw, double e1, double e2) {
  uint32_t n = rf.M.d0();
  bool elementwise = m.elementwiseRule;

  // 1. d2J1dw2, the curvature of the error cost in w; 2. d2J2dM2
  double d2J1dw2 = costCurvature(rf, S.g, s, w, W, e1, e2);
  penaltyCurvature(S, rf);

  // 3. d2wdM2(q,r) = d2wdM2(r,q) := dwdM(q,r)^2 / w - w z_r^2
  S.d2wdM2.resize(n, n);
  for (uint32_t q = 0; q < n; q++)
    for (uint32_t r = q; r < n; r++) {
      double d = S.dwdM(q, r);
      S.d2wdM2(q, r) = S.d2wdM2(r, q) = d * d / w - w * S.z(r) * S.z(r);
    }

  // 4. d2JdM2 := dJ1dw d2wdM2 + d2J1dw2 (dwdM . dwdM) + (w / W) d2J2dM2
  combine(S.product, S.dwdM, S.dwdM, elementwise);
  S.d2JdM2.resize(n, n);
  for (uint32_t i = 0; i < n * n; i++)
    S.d2JdM2.elements[i] = dJ1dw * S.d2wdM2.elements[i] + d2J1dw2 * S.product.elements[i] +
                           (w / W) * S.d2J2dM2.elements[i];

  // 5. change := ((meta_rate tm) dJdM) . metaTrace, 6. clamped to +-0.1
  S.product.resize(n, n);
  for (uint32_t i = 0; i < n * n; i++)
    S.product.elements[i] = (m.meta_rate * tm) * S.dJdM.elements[i];
  combine(S.change, S.product, rf.metaTrace, elementwise);
  for (double* c = S.change.elements; c != S.change.elementsEnd; ++c) *c = clamp(*c, 0.1);

  // 7. logLearningRates -= change, 8. clamped to +-10, 9. learningRates := exp(logLearningRates)
  for (uint32_t i = 0; i < n * n; i++) {
    double& l = rf.logLearningRates.elements[i];
    l = clamp(l - S.change.elements[i], 10);
    rf.learningRates.elements[i] = std::exp(l);
  }

  // 10. keep := max(1 - (learningRates . d2JdM2) tm, 0)
  combine(S.product, rf.learningRates, S.d2JdM2, elementwise);
  S.keep.resize(n, n);
  for (uint32_t i = 0; i < n * n; i++)
    S.keep.elements[i] = std::max(1 - S.product.elements[i] * tm, 0.0);

  // 11. metaTrace := metaTrace (.) keep - (learningRates . dJdM) tm (the decay is element-wise)
  combine(S.rateStep, rf.learningRates, S.dJdM, elementwise);
  for (uint32_t i = 0; i < n * n; i++)
    rf.metaTrace.elements[i] =
        rf.metaTrace.elements[i] * S.keep.elements[i] - S.rateStep.elements[i] * tm;
}

// One gradient step on M (and D) of rf for the sample x of activation w, scores s and errors
// e1, e2; returns FieldChange bits.
inline int updateDistanceMetric(const LwprModel& m, Lmodel& rf, const arr& x, double w,
                                const arr& s, double e1, double e2, MetricWork& S) {
  uint32_t n = x.N();

  // 1. ready mask: nothing before the second projection is ready
  S.ready = readyMask(rf);
  if (S.ready(1) == 0) return 0;

  // 2.-4. W := lambda0 weightSum0 + w; the error sums; tm := min((fitErrorSum /
  // (predictionErrorSums_R-1 + 1e-10))^4, 1)
  double W = rf.lambda(0) * rf.weightSum(0) + w;
  rf.fitErrorSum = rf.lambda(0) * rf.fitErrorSum + w * e2 * e2;
  rf.predictionErrorSums = rf.lambda % rf.predictionErrorSums + w * e1 * e1;
  double ratio = rf.fitErrorSum / (rf.predictionErrorSums(rf.R - 1) + 1e-10);
  double tm = std::min(std::pow(ratio, 4), 1.0);

  // 5.1-5.3 g := m s / scoreSquares; traceE := lambda0 traceE + w e1^2;
  // dJ1dw := (e1^2 - 2 e2 sum g traceH - 2 sum g^2 traceR) / W - traceE / W^2
  S.g = S.ready % s / rf.scoreSquares;
  rf.traceE = rf.lambda(0) * rf.traceE + w * e1 * e1;
  double dJ1dw = (e1 * e1 - 2 * e2 * QV::scalarProduct(S.g, rf.traceH) -
                  2 * sum3(S.g, S.g, rf.traceR)) / W - rf.traceE / (W * W);

  // 5.4, 5.5 dwdM and dJ2dM with z = x - c; 5.6 dJdM := dJ1dw dwdM + (w / W) dJ2dM
  S.z = x - rf.center;
  firstDerivatives(S, rf, w);
  S.dJdM.resize(n, n);
  for (uint32_t i = 0; i < n * n; i++)
    S.dJdM.elements[i] = dJ1dw * S.dwdM.elements[i] + (w / W) * S.dJ2dM.elements[i];

  // 6. meta learning of the rates, leaving learningRates . dJdM in rateStep
  if (m.meta)
    metaUpdate(m, S, rf, w, s, W, tm, dJ1dw, e1, e2);
  else
    combine(S.rateStep, rf.learningRates, S.dJdM, m.elementwiseRule);

  // 7. maxM := largest |M(i,j)|
  double maxM = std::fabs(rf.M.elements[0]);
  for (uint32_t i = 0; i < n * n; i++) maxM = std::max(maxM, std::fabs(rf.M.elements[i]));

  // 8. halve the rates whose step (learningRates . dJdM) tm exceeds 0.1 maxM
  bool halved = false;
  for (uint32_t i = 0; i < n * n; i++)
    if (S.rateStep.elements[i] * tm > 0.1 * maxM) {
      rf.learningRates.elements[i] /= 2;
      halved = true;
    }

  // 9. M := M - (learningRates . dJdM) tm with the halved rates
  if (halved) combine(S.rateStep, rf.learningRates, S.dJdM, m.elementwiseRule);
  for (uint32_t i = 0; i < n * n; i++) rf.M.elements[i] -= S.rateStep.elements[i] * tm;

  // 10. D := M'M
  QV::transpose(S.Mt, rf.M);
  QV::innerProduct(rf.D, S.Mt, rf.M);
  bool finite = true;
  for (uint32_t i = 0; i < n; i++) finite = finite && std::isfinite(rf.D(i, i));
  rf.factorReproducesD = finite;

  // 11. gradient traces of the ready projections, h := w sum_r m_r s_r^2 / scoreSquares_r:
  //     traceH := lambda0 traceH + w e1 s tm / (1 - h), traceR := lambda0 traceR + w^2 e1^2 s^2
  //     tm / (1 - h)
  double h = w * QV::sum(S.ready % s % s / rf.scoreSquares);
  for (int32_t r = 0; r < rf.R; r++) {
    if (S.ready(r) != 1) continue;
    rf.traceH(r) = rf.lambda(0) * rf.traceH(r) + w * e1 * s(r) * tm / (1 - h);
    rf.traceR(r) = rf.lambda(0) * rf.traceR(r) + w * w * e1 * e1 * s(r) * s(r) * tm / (1 - h);
  }
  return halved ? metricMoved | ratesHalved : metricMoved;
}

// The same step without a look at its matrices.
inline int updateDistanceMetric(const LwprModel& m, Lmodel& rf, const arr& x, double w,
                                const arr& s, double e1, double e2) {
  MetricWork S;
  return updateDistanceMetric(m, rf, x, w, s, e1, e2, S);
}

// The same step with the activation and the scores of x taken here.
inline int updateDistanceMetric(const LwprModel& m, Lmodel& rf, const arr& x, double e1,
                                double e2) {
  return updateDistanceMetric(m, rf, x, activation(rf, x), scores(rf, x), e1, e2);
}

// One update of rf by the sample (x, y) of activation w: means, regression along the
// projections, error sums, the literal metric step, a further projection, forgetting.
inline void updateField(LwprModel& m, Lmodel& rf, const arr& x, double y, double w) {
  uint32_t n = x.N(), R = rf.R;

  // means, the a-priori error e1, then the regression along the projections
  double carried = rf.lambda(0) * rf.weightSum(0), Wn = carried + w;
  rf.mean = (rf.mean * carried + x * w) / Wn;
  rf.meanOutput = (carried * rf.meanOutput + w * y) / Wn;
  arr s = scores(rf, x);
  double e1 = y - rf.meanOutput;
  for (uint32_t r = 0; r < R; r++) e1 -= s(r) * rf.beta(r + 1);
  double res = y - rf.meanOutput;
  arr z = x - rf.mean;
  rf.beta(0) = rf.meanOutput;
  for (uint32_t r = 0; r < R; r++) {
    double lambda = rf.lambda(r), slow = 1 - (1 - lambda) / 10;
    rf.scoreSquares(r) = lambda * rf.scoreSquares(r) + w * s(r) * s(r);
    rf.scoreResiduals(r) = lambda * rf.scoreResiduals(r) + w * s(r) * res;
    rf.scoreInputs(r) = rf.scoreInputs(r) * lambda + z * (w * s(r));
    rf.directionSums(r) = rf.directionSums(r) * slow + z * (w * res);
    double length = QV::norm(rf.directionSums(r));
    if (length != 0) rf.projections(r) = rf.directionSums(r) / length;
    z = z - rf.loadings(r) * s(r);
    rf.loadings(r) = rf.scoreInputs(r) / rf.scoreSquares(r);
    res -= s(r) * rf.beta(r + 1);
    rf.beta(r + 1) = rf.scoreResiduals(r) / rf.scoreSquares(r);
  }
  rf.trustworthy = true;
  for (uint32_t r = 0; r < R; r++) rf.trustworthy = rf.trustworthy && rf.dataCount(r) > 2.0 * n;

  // residual sums with the updated regression, the a-posteriori error e2, the cv error
  s = scores(rf, x);
  double yhat = rf.meanOutput;
  for (uint32_t r = 0; r < R; r++) {
    yhat += rf.beta(r + 1) * s(r);
    rf.residualSums(r) = rf.lambda(r) * rf.residualSums(r) + w * (y - yhat) * (y - yhat);
  }
  double e2 = y - yhat;
  rf.cvErrorSum = rf.lambda(0) * rf.cvErrorSum + w * e1 * e1;

  // the metric; a further projection while the last one pays
  if (m.updateD) updateDistanceMetric(m, rf, x, w, s, e1, e2);
  uint32_t k = rf.R;
  if (m.add_proj && k < n && rf.residualSums(k - 1) / rf.residualSums(k - 2) < m.add_threshold &&
      rf.dataCount(k - 1) / rf.dataCount(0) > 0.99 &&
      (1 - rf.lambda(k - 1)) * rf.dataCount(k - 1) > 0.5)
    m.addProjection(rf, n);

  // counters and forgetting factors; the leverage with the scores of the final projections
  for (int32_t r = 0; r < rf.R; r++) {
    double& lambda = rf.lambda(r);
    rf.weightSum(r) = lambda * rf.weightSum(r) + w;
    rf.dataCount(r) = lambda * rf.dataCount(r) + 1;
    lambda = m.tau_lambda * lambda + (1 - m.tau_lambda) * m.final_lambda;
  }
  s = scores(rf, x);
  double leverage = 0;
  for (int32_t r = 0; r < rf.R; r++) leverage += s(r) * s(r) / rf.scoreSquares(r);
  rf.leverageSum = rf.lambda(0) * rf.leverageSum + w * w * leverage;
}

// Trains every output of m on one sample (x, y): updates every field of activation above 0.001,
// creates one where none exceeds w_gen, prunes the larger metric of the two most active above
// w_prune. The model's scan blocks are built anew at the end, for its own predictions.
inline void learn(LwprModel& m, const arr& x, const arr& y) {
  arr xn = normalized(m, x);
  if (!m.dimensionsSet) {
    m.setDimensions(xn.N(), y.N());
    m.dimensionsSet = true;
  }
  for (uint32_t o = 0; o < m.outDim; o++) {
    QV::Array<Lmodel>& list = m.rfs(o);
    Lmodel fresh;
    if (!list.N()) {
      m.createFromScratch(fresh, xn, o);
      list.append(fresh);
      continue;
    }
    double act[3] = {0, 0, 0};  // the three highest activations, the highest last
    uint32_t idx[3] = {0, 0, 0};
    for (uint32_t k = 0; k < list.N(); k++) {
      double w = activation(list(k), xn);
      if (w > 0.001) updateField(m, list(k), xn, y(o), w);
      for (int f = 2; f >= 0; f--)
        if (w > act[f]) {
          for (int g = 0; g < f; g++) act[g] = act[g + 1], idx[g] = idx[g + 1];
          act[f] = w, idx[f] = k;
          break;
        }
    }
    if (act[2] <= m.w_gen) {
      const Lmodel& nearest = list(idx[2]);
      if (m.w_gen * 0.1 < act[2] && nearest.trustworthy)
        m.createFromNearest(fresh, nearest, xn);
      else
        m.createFromScratch(fresh, xn, o);
      list.append(fresh);
    }
    if (act[1] > m.w_prune && act[2] > m.w_prune)
      list.removeByLast(QV::sum(list(idx[2]).D) > QV::sum(list(idx[1]).D) ? idx[2] : idx[1]);
  }
  for (uint32_t o = 0; o < m.outDim; o++) m.refreshScan(o);
}

}  // namespace LwprLiteral
