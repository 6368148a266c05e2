// Online training: every sample updates the receptive fields it activates,
// creates one where none is active enough and prunes one of two that overlap.
#include <cmath>
#include <iostream>

#include "src/lwpr/lwpr.h"
#include "std/check.h"

using QV::arr;

static const char* const unit = "src/lwpr";

// Kinds of the events a learn records per output, reported once all outputs are done.
enum EventKind { fieldAdded, fieldPruned, projectionMessage, rateMessage };

// Trains every output on one sample (1-D) or on the rows of a batch (2-D), in order.
// The outputs are independent and run side by side; their messages come out as if
// row by row, output by output.
void LwprModel::learn(const arr& x, const arr& y) {
  const arr& xn = normalizeInput(x);
  QV_CHECK_AT(unit, xn.nd() == y.nd(), "LWPR can learn batch or single datum");
  checkFinite(x, xn, &y, "learn");

  // dimensions: fixed by the first call
  if (!dimensionsSet) {
    if (xn.nd() == 2 && y.nd() == 2) setDimensions(xn.d1(), y.d1());
    if (xn.nd() == 1 && y.nd() == 1) setDimensions(xn.N(), y.N());
    dimensionsSet = true;
  }
  if (xn.nd() == 2)
    QV_CHECK_AT(unit, xn.d0() == y.d0(), "need same number of inputs and outpus in batch");

  // every output on its own, then the messages in row and output order
  prepareWork();
  struct Sample {
    LwprModel* model;
    const arr *x, *y;
  } sample{this, &xn, &y};
  auto job = [](void* c, uint32_t o) {
    Sample* s = (Sample*)c;
    s->model->learnOutput(o, *s->x, *s->y);
  };
  pool.run(threadCount(), outDim, job, &sample);
  reportEvents(xn.nd() == 2 ? xn.d0() : 1);
}

// Trains output o on the sample or on every row of the batch, in order.
void LwprModel::learnOutput(uint32_t o, const arr& x, const arr& y) {
  LwprOutput& W = outputs[o];
  W.eventCount = 0;
  if (x.nd() == 2) {
    for (uint32_t i = 0; i < x.d0(); i++) {
      arr row = x.subarray(i);
      updateOutput(W, row, y(i, o), o, i);
    }
  } else {
    updateOutput(W, x, y(o), o, 0);
  }
}

// Records what happened to output o's list at a row (messages only when they are written).
static void record(LwprModel& m, LwprOutput& W, uint32_t row, int kind, int value) {
  if (kind != fieldAdded && !m.verbosity) return;
  QV::Array<int32_t>& e = W.events;
  if (3 * W.eventCount + 3 > e.N()) e.resizeKeep(2 * e.N() + 30);
  int32_t* slot = e.elements + 3 * W.eventCount++;
  slot[0] = (int32_t)row, slot[1] = kind, slot[2] = value;
}

// Counts the created fields and writes the messages of the last learn, row by row and
// within a row output by output, as a learn of one output after the other would.
void LwprModel::reportEvents(uint32_t rows) {
  uint32_t count = (uint32_t)outputs.size();
  bool any = false;
  for (uint32_t o = 0; o < count; o++) any = any || outputs[o].eventCount;
  if (!any) return;
  for (uint32_t row = 0; row < rows; row++)
    for (uint32_t o = 0; o < count; o++) {
      LwprOutput& W = outputs[o];
      for (uint32_t k = 0; k < W.eventCount; k++) {
        const int32_t* e = W.events.elements + 3 * k;
        if ((uint32_t)e[0] != row) continue;
        if (e[1] == fieldAdded) {
          modelsAdded++;
          if (verbosity) std::cout << "Lwpr: adding local model, #=" << modelsAdded << std::endl;
        }
        if (e[1] == fieldPruned) std::cout << "Lwpr: Pruned " << e[2] << std::endl;
        if (e[1] == projectionMessage) std::cout << "Lwpr: Adding a projection" << std::endl;
        if (e[1] == rateMessage) std::cout << "Lwpr: Reducing learning rate" << std::endl;
      }
    }
}

// Appends the created receptive field fresh to list and to the output's scan.
static void appendFresh(LwprModel& m, LwprOutput& W, QV::Array<Lmodel>& list,
                        const Lmodel& fresh, uint32_t row) {
  list.append(fresh);
  W.scan.append(list.elements[list.N() - 1]);
  record(m, W, row, fieldAdded, 0);
}

// Keeps the three highest activations act (the highest last) and their fields idx with
// the activation w of field k.
static void rank(double act[3], uint32_t idx[3], double w, uint32_t k) {
  double carriedW = w;
  uint32_t carriedK = k;
  for (int f = 2; f >= 0; f--) {
    if (carriedW > act[f]) {
      double w0 = act[f];
      uint32_t k0 = idx[f];
      act[f] = carriedW;
      idx[f] = carriedK;
      carriedW = w0;
      carriedK = k0;
    }
  }
}

// Updates, creates and prunes the receptive fields of output o (W) for the sample (x, t) of
// row row.
void LwprModel::updateOutput(LwprOutput& W, const arr& x, double t, uint32_t o, uint32_t row) {
  QV::Array<Lmodel>& list = W.fields;
  LwprLearnScratch& S = W.learning;
  // first sample of the output: a receptive field at x, nothing else
  if (!list.N()) {
    createFromScratch(S.fresh, x, o);
    appendFresh(*this, W, list, S.fresh, row);
    return;
  }

  // update the activated receptive fields, ranking the three highest activations
  double limit = learningLimit();
  double act[3] = {0, 0, 0};
  uint32_t idx[3] = {0, 0, 0};
  double d[4];
  for (uint32_t k = 0; k < list.N(); k++) {
    Lmodel& rf = list.elements[k];
    // four fields' distances at once: an update changes its own field's row alone
    if (k % 4 == 0) W.scan.distances(d, S.field.lanes, k / 4, x, limit);
    double w = W.scan.activation(S.field.diff, d[k % 4], k, rf, x, limit);
    if (w > 0.001) {
      int change = updateReceptiveField(S, rf, x, t, w);
      if (change & ratesHalved) record(*this, W, row, rateMessage, 0);
      if (change & projectionAdded) record(*this, W, row, projectionMessage, 0);
      if (change & metricMoved)
        W.scan.entry(k, rf);
      else
        W.scan.regression(k, rf);
    }
    rank(act, idx, w, k);
  }

  // creation: none active above w_gen
  if (act[2] <= w_gen) {
    const Lmodel& nearest = list.elements[idx[2]];
    if (w_gen * 0.1 < act[2] && nearest.trustworthy)
      createFromNearest(S.fresh, nearest, x);
    else
      createFromScratch(S.fresh, x, o);
    appendFresh(*this, W, list, S.fresh, row);
  }

  // pruning: of the two most active, both above w_prune, the one with the larger metric
  if (act[1] > w_prune && act[2] > w_prune) {
    uint32_t removed = QV::sum(list(idx[2]).D) > QV::sum(list(idx[1]).D) ? idx[2] : idx[1];
    list.removeByLast(removed);
    W.scan.remove(removed);
    record(*this, W, row, fieldPruned, (int)removed);
  }
}

// Means: mean := (lambda0 W0 mean + w x) / W', meanOutput := (lambda0 W0 meanOutput + w y) / W'
// with W' = lambda0 W0 + w.
static void updateMeans(Lmodel& rf, const arr& x, double y, double w) {
  uint32_t n = x.N();
  double carried = rf.lambda(0) * rf.weightSum(0);
  double Wn = carried + w;
  QV_CHECK_AT(unit, rf.mean.N() == n,
              "input of " << n << " values for a receptive field of " << rf.mean.N() << " inputs");
  for (uint32_t i = 0; i < n; i++)
    rf.mean.elements[i] = (carried * rf.mean.elements[i] + w * x.elements[i]) / Wn;
  rf.meanOutput = (carried * rf.meanOutput + w * y) / Wn;
}

// The a-priori error e1 := y - meanOutput - sum_r s_r beta(r+1) with the scores s of x.
static double priorError(const Lmodel& rf, const arr& s, double y) {
  double e1 = y - rf.meanOutput;
  for (int32_t r = 0; r < rf.R; r++) e1 -= s(r) * rf.beta(r + 1);
  return e1;
}

// The regression along the projections with the scores s of x, the input deflated projection
// by projection in z: for every r, S := lambda S + new term for scoreSquares, scoreResiduals,
// scoreInputs and (forgetting slower) directionSums; u_r := directionSums_r / its length
// (unless 0); z := z - s_r p_r and res := res - s_r beta_r with the old loading and
// coefficient; then p_r := scoreInputs_r / scoreSquares_r, beta_r := scoreResiduals_r /
// scoreSquares_r.
static void updateRegression(Lmodel& rf, arr& z, const arr& x, const arr& s, double y,
                             double w) {
  uint32_t n = x.N();
  double res = y - rf.meanOutput;
  QV::difference(z, x, rf.mean);
  rf.beta(0) = rf.meanOutput;
  for (int32_t r = 0; r < rf.R; r++) {
    double lambda = rf.lambda(r);
    double slow = 1 - (1 - lambda) / 10;
    double sr = s(r);
    double* si = rf.scoreInputs(r).elements;
    double* ds = rf.directionSums(r).elements;
    double* u = rf.projections(r).elements;
    double* p = rf.loadings(r).elements;

    double& ss = rf.scoreSquares(r);
    double& sres = rf.scoreResiduals(r);
    ss = lambda * ss + w * sr * sr;
    sres = lambda * sres + w * sr * res;
    for (uint32_t i = 0; i < n; i++) {
      si[i] = lambda * si[i] + w * sr * z.elements[i];
      ds[i] = slow * ds[i] + w * res * z.elements[i];
    }
    double length = QV::norm(rf.directionSums(r));
    if (length != 0)
      for (uint32_t i = 0; i < n; i++) u[i] = ds[i] / length;
    for (uint32_t i = 0; i < n; i++) {
      z.elements[i] -= sr * p[i];
      p[i] = si[i] / ss;
    }
    res -= sr * rf.beta(r + 1);
    rf.beta(r + 1) = sres / ss;
  }
}

// trustworthy := every projection has seen more than 2 n updates.
static void updateTrust(Lmodel& rf, uint32_t n) {
  rf.trustworthy = true;
  for (int32_t r = 0; r < rf.R; r++)
    if (!(rf.dataCount(r) > 2.0 * n)) rf.trustworthy = false;
}

// residualSums_r := lambda_r residualSums_r + w (y - yhat_0..r)^2 with the scores s of the
// updated regression; returns the a-posteriori error e2 := y - yhat_0..R-1.
static double updateResidualSums(Lmodel& rf, const arr& s, double y, double w) {
  double yhat = rf.meanOutput;
  for (int32_t r = 0; r < rf.R; r++) {
    yhat += rf.beta(r + 1) * s(r);
    rf.residualSums(r) = rf.lambda(r) * rf.residualSums(r) + w * (y - yhat) * (y - yhat);
  }
  return y - yhat;
}

// For every projection: weightSum := lambda weightSum + w, dataCount := lambda dataCount + 1,
// lambda := tau lambda + (1 - tau) last, approaching the final forgetting factor last.
static void forget(Lmodel& rf, double w, double tau, double last) {
  for (int32_t r = 0; r < rf.R; r++) {
    double& lambda = rf.lambda(r);
    rf.weightSum(r) = lambda * rf.weightSum(r) + w;
    rf.dataCount(r) = lambda * rf.dataCount(r) + 1;
    lambda = tau * lambda + (1 - tau) * last;
  }
}

// leverageSum := lambda0 leverageSum + w^2 sum_r s_r^2 / scoreSquares_r.
static void updateLeverage(Lmodel& rf, const arr& s, double w) {
  double leverage = 0;
  for (int32_t r = 0; r < rf.R; r++) leverage += s(r) * s(r) / rf.scoreSquares(r);
  rf.leverageSum = rf.lambda(0) * rf.leverageSum + w * w * leverage;
}

// One update of rf by the sample (x, y) of activation w; returns what changed besides the
// regression (FieldChange bits).
int LwprModel::updateReceptiveField(LwprLearnScratch& S, Lmodel& rf, const arr& x, double y,
                                    double w) {
  uint32_t n = x.N();
  int32_t R = rf.R;
  arr& s = S.field.scores;
  arr& deflated = S.field.deflated;
  int change = 0;

  // 1. means; 2. a-priori error e1 with the scores of the regression so far
  updateMeans(rf, x, y, w);
  LwprField::projectInput(s, deflated, rf, x);
  double e1 = priorError(rf, s, y);

  // 3. regression along the projections, trust
  updateRegression(rf, S.residual, x, s, y, w);
  updateTrust(rf, n);

  // 4. residual sums and 5. a-posteriori error e2, with the scores of the updated regression
  LwprField::projectInput(s, deflated, rf, x);
  double e2 = updateResidualSums(rf, s, y, w);

  // 6. cross-validation error
  rf.cvErrorSum = rf.lambda(0) * rf.cvErrorSum + w * e1 * e1;

  // 7. distance metric, 8. a further projection
  if (updateD) change |= updateDistanceMetric(S.metric, rf, x, w, s, e1, e2);
  if (add_proj && projectionTest(rf, x)) {
    addProjection(rf, n);
    change |= projectionAdded;
  }

  // 9. counters and forgetting factors; 10. leverage (the scores of step 4 hold unless a
  // projection was added)
  forget(rf, w, tau_lambda, final_lambda);
  if (rf.R != R) LwprField::projectInput(s, deflated, rf, x);
  updateLeverage(rf, s, w);
  return change;
}

// Whether the last projection still pays: few enough projections, a small residual
// ratio, and enough data seen by the last projection.
bool LwprModel::projectionTest(const Lmodel& rf, const arr& x) {
  uint32_t k = rf.R, n = x.N();
  return k < n && rf.residualSums(k - 1) / rf.residualSums(k - 2) < add_threshold &&
         rf.dataCount(k - 1) / rf.dataCount(0) > 0.99 &&
         (1 - rf.lambda(k - 1)) * rf.dataCount(k - 1) > 0.5;
}

// Appends projection k = R along e_k with fresh statistics.
void LwprModel::addProjection(Lmodel& rf, uint32_t n) {
  uint32_t k = rf.R;
  arr unitVector(n), zeros(n);
  unitVector = 0.0;
  zeros = 0.0;
  if (k < n) unitVector(k) = 1;
  rf.beta.append(0.0);
  rf.projections.append(unitVector);
  rf.loadings.append(unitVector);
  rf.directionSums.append(zeros);
  rf.scoreInputs.append(zeros);
  rf.scoreSquares.append(1e-10);
  rf.scoreResiduals.append(0.0);
  rf.residualSums.append(0.0);
  rf.lambda.append(init_lambda);
  rf.dataCount.append(0.0);
  rf.traceH.append(0.0);
  rf.traceR.append(0.0);
  rf.weightSum.append(1e-10);
  rf.predictionErrorSums.append(0.0);
  rf.cvErrorSum = 0;
  rf.R = k + 1;
}
