// Prediction: of one output from the scan block of its receptive fields,
// blended or winner-take-all; of every output side by side; and the variance
// of a prediction.
#include <cmath>

#include "src/lwpr/lwpr.h"

using QV::arr;

// Prediction of output o (W its scan and buffers) at a divided x: blended or winner-take-all,
// 0 if none qualifies. Four fields at a time: their distances, then field by field the
// activation (and the own form of a field whose arrays do not fit its row), then the local
// regressions of the rest side by side, and the fields' shares in order.
double LwprModel::predictOutput(LwprOutput& W, const arr& x, uint32_t o) {
  const QV::Array<Lmodel>& list = rfs(o);
  const LwprScanBlock& B = W.scan;
  double limit = predictionLimit();
  double num = 0, den = 0;
  for (uint32_t g = 0, count = list.N(); 4 * g < count; g++) {
    double d[4], w[4] = {0, 0, 0, 0}, y[4];
    B.distances(d, W.prediction.lanes, g, x, limit);
    uint32_t fromRows = 0, used = 0;
    for (uint32_t l = 0, k = 4 * g; l < 4 && k < count; l++, k++) {
      const Lmodel& rf = list.elements[k];
      // w = 0 adds nothing to either sum and never beats den >= 0
      w[l] = B.activation(W.prediction.diff, d[l], k, rf, x, limit);
      if (!(w[l] >= cut_off) || !B.regressionValue(k, 1) || w[l] == 0) continue;
      used |= 1u << l;
      if (B.regressionValue(k, 0) < 0 || x.N() != B.n)  // the field's arrays do not fit the row
        y[l] = LwprField::localPrediction(W.prediction, rf, x);
      else
        fromRows |= 1u << l;
    }
    if (fromRows) B.predictions(y, W.prediction, g, fromRows, x);
    for (uint32_t l = 0; l < 4; l++) {
      if (!(used & (1u << l))) continue;
      if (blend) {
        num += w[l] * y[l];
        den += w[l];
      } else if (w[l] > den) {
        num = w[l] * y[l];
        den = w[l];
      }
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
      q->y->elements[o] = m.predictOutput(m.outputs[o], x, o);
      return;
    }
    for (uint32_t i = 0; i < x.d0(); i++) {
      arr row = x.subarray(i);
      q->y->elements[i * m.outDim + o] = m.predictOutput(m.outputs[o], row, o);
    }
  };
  pool.run(threadCount(), outDim, job, &query);
}

// Variance estimate of the prediction of output o at a normalised x; +inf where no receptive
// field answers (the prediction there is 0).
double LwprModel::predictionVariance(const arr& x, uint32_t o) {
  prepareWork();
  LwprOutput& W = outputs[o];
  double yhat = predictOutput(W, x, o);
  const QV::Array<Lmodel>& list = rfs(o);
  LwprField::Scratch& S = W.prediction;
  arr& s = S.scores;
  double num = 0, den = 0;
  for (uint32_t k = 0; k < list.N(); k++) {
    const Lmodel& rf = list.elements[k];
    double w = LwprField::activation(S.diff, rf, x);
    if (!(w >= cut_off) || !rf.trustworthy) continue;
    LwprField::projectInput(s, S.deflated, rf, x);
    double yk = LwprField::regressionAt(rf, s);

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

