// Construction of the model from its settings, its dimensions, and the
// creation and initialisation of receptive fields.
#include <unistd.h>

#include <cmath>
#include <iomanip>
#include <string>

#include "src/lwpr/lwpr.h"
#include "std/check.h"

using QV::arr;

static const char* const unit = "src/lwpr";

// Takes the settings; no outputs yet.
LwprModel::LwprModel(const LwprSettings& s) {
  verbosity = s.verbosity;
  w_gen = s.w_gen;
  w_prune = s.w_prune;
  cut_off = s.cut_off;
  updateD = s.updateD;
  add_proj = s.add_proj;
  useNorm = s.useNorm;
  initD = s.initD;
  initDFromDefault = s.initDFromDefault;
  init_lambda = s.init_lambda;
  tau_lambda = s.tau_lambda;
  final_lambda = s.final_lambda;
  add_threshold = s.add_threshold;
  meta = s.meta;
  meta_rate = s.meta_rate;
  R = s.R;
  alpha = s.alpha;
  gamma = s.gamma;
  blend = s.blend;
  if (useNorm) normalization = s.norm;
  threads = s.threads;
  elementwiseRule = s.metric_rule == "elementwise";
  // the metric update compares the last two projections
  QV_CHECK_AT(unit, R >= 2, "a model needs at least 2 projections, not " << R);
}

// Bytes of one receptive field of n inputs and R projections: five n x n matrices (M, D, the
// learning rates, their logarithms, the meta trace) and the metric's factor in the scan block;
// four R-vectors of n (directions, loadings, their sums, score sums) and two more in the scan
// row; about sixteen statistics per projection; centre, mean and their scan copies.
uint64_t LwprModel::bytesPerField(uint32_t n, uint32_t R) {
  uint64_t nn = (uint64_t)n * n, Rn = (uint64_t)R * n;
  return 8 * (6 * nn + 6 * Rn + 16 * (uint64_t)R + 4 * (uint64_t)n + 16) + sizeof(Lmodel);
}

// Bytes of the work area of one output of n inputs: some thirty n x n scratch matrices of the
// metric update (counted with room to spare), the new field and the scan's factor inverse.
uint64_t LwprModel::bytesPerOutput(uint32_t n) { return 8 * 30 * (uint64_t)n * n; }

// Stops (status 2) when R exceeds the projections n inputs can have, or when a model of this
// width with 500 receptive fields per output (about what the three-joint example ends with)
// needs more than half the machine's physical memory. (A 30-joint chain, 90 inputs, measured
// 365 kB per field against the 402 kB counted here.)
void LwprModel::checkSize(uint32_t in, uint32_t out) const {
  uint32_t most = in > 2 ? in : 2;
  if ((uint32_t)R > most)
    QV_USAGE_HALT_AT(unit, "setting `R' must be at most " << most << " for a model of " << in
                                             << " inputs (one projection per input direction), not "
                                             << R);
  const uint64_t modestFields = 500;  // about as many as the three-joint example ends with
  long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return;  // the machine does not say: no bound
  uint64_t half = (uint64_t)pages * (uint64_t)pageSize / 2;
  double need = (double)out * ((double)bytesPerOutput(in) + modestFields * (double)bytesPerField(in, R));
  if (need > (double)half)
    QV_USAGE_HALT_AT(unit, "a model of " << in << " inputs and " << out << " outputs (R " << R
                                         << ") needs about " << std::setprecision(3) << need / 1e9
                                         << " GB for " << modestFields
                                         << " receptive fields per output; half the physical memory is "
                                         << (double)half / 1e9 << " GB");
}

// Fixes the numbers of inputs and outputs and empties every list.
void LwprModel::setDimensions(uint32_t in, uint32_t out) {
  checkSize(in, out);
  inDim = in;
  outDim = out;
  outputs.resize(out);
  for (uint32_t o = 0; o < out; o++) rfs(o).resize(0);
  modelsAdded = 0;
}

// The receptive fields of output o; halts for an output the model does not have.
QV::Array<Lmodel>& LwprModel::rfs(uint32_t o) {
  QV_CHECK_AT(unit, o < outputs.size(),
              "output " << o << " of an LWPR model of " << outputs.size() << " outputs");
  return outputs[o].fields;
}

// The same of a model that is only read.
const QV::Array<Lmodel>& LwprModel::rfs(uint32_t o) const {
  QV_CHECK_AT(unit, o < outputs.size(),
              "output " << o << " of an LWPR model of " << outputs.size() << " outputs");
  return outputs[o].fields;
}

// Number of receptive fields of output o.
uint32_t LwprModel::rfCount(uint32_t o) { return rfs(o).N(); }

// Mean number of projections over the receptive fields of output o.
double LwprModel::averageProjections(uint32_t o) {
  const QV::Array<Lmodel>& list = rfs(o);
  double total = 0;
  for (uint32_t k = 0; k < list.N(); k++) total += list.elements[k].R;
  return total / (double)list.N();
}

// Sets R projections along the first unit vectors and every statistic to its start.
void LwprModel::initProjections(Lmodel& rf, uint32_t n) {
  uint32_t R = rf.R;
  rf.projections.resize(R);
  rf.loadings.resize(R);
  rf.directionSums.resize(R);
  rf.scoreInputs.resize(R);
  for (uint32_t r = 0; r < R; r++) {
    arr& u = rf.projections(r);
    u.resize(n);
    u = 0.0;
    if (r < n) u(r) = 1;
    rf.loadings(r) = u;
    rf.directionSums(r).resize(n);
    rf.directionSums(r) = 0.0;
    rf.scoreInputs(r).resize(n);
    rf.scoreInputs(r) = 0.0;
  }
  arr* small[] = {&rf.scoreSquares, &rf.dataCount, &rf.weightSum};
  for (arr* a : small) {
    a->resize(R);
    *a = 1e-10;
  }
  arr* zero[] = {&rf.scoreResiduals, &rf.residualSums, &rf.traceH, &rf.traceR,
                 &rf.predictionErrorSums};
  for (arr* a : zero) {
    a->resize(R);
    *a = 0.0;
  }
  rf.lambda.resize(R);
  rf.lambda = init_lambda;
  rf.beta.resize(R + 1);
  rf.beta = 0.0;
  rf.cvErrorSum = 0;
  rf.traceE = 0;
}

// The parts shared by both creations: everything but D, M, the rates and meanOutput.
void LwprModel::initCommon(Lmodel& rf, const arr& x) {
  uint32_t n = x.N();
  rf.model = this;
  rf.R = R;
  rf.penalty = gamma / n;
  rf.mean.resize(n);
  rf.mean = 0.0;
  rf.leverageSum = 0;
  rf.center = x;
  rf.fitErrorSum = 0;
  rf.logLearningRates.resizeLike(rf.learningRates);
  for (uint32_t i = 0; i < rf.learningRates.N(); i++)
    rf.logLearningRates.elements[i] = std::log(rf.learningRates.elements[i] + 1e-10);
  rf.metaTrace.resize(n, n);
  rf.metaTrace = 0.0;
  initProjections(rf, n);
  rf.beta(0) = rf.meanOutput;
  rf.trustworthy = false;
}

// A receptive field centred at x with the initial metric of output o.
void LwprModel::createFromScratch(Lmodel& rf, const arr& x, uint32_t o) {
  uint32_t n = x.N();
  rf.learningRates.resize(n, n);
  rf.learningRates = alpha;
  rf.meanOutput = 0;

  // D from slice o of initD: c*I, a diagonal row 1 x n, or a full n x n matrix
  if (initD.nd() == 3 && initD.d0() <= o)
    QV_USAGE_HALT("setting `initD' has " << initD.d0() << " slices" << (initDFromDefault ? " (the default)" : "")
                                          << ", one per output: output " << o << " has none");
  arr slice = initD.subarray(o);
  bool scalar = slice.N() == 1;
  bool diagonal = slice.N() == n && slice.nd() == 2 && slice.d0() == 1;
  bool full = slice.nd() == 2 && slice.d0() == n && slice.d1() == n;
  QV_CHECK_AT(unit, slice.nd() == 2 && (scalar || diagonal || full),
              "slice " << o << " of `initD' must be a 1x1, 1x" << n << " or " << n << "x" << n
                       << " matrix for " << n << " inputs");
  rf.D.resize(n, n);
  if (scalar) {
    rf.D = 0.0;
    for (uint32_t i = 0; i < n; i++) rf.D(i, i) = slice(0, 0);
  }
  if (diagonal) {
    rf.D = 0.0;
    for (uint32_t i = 0; i < n; i++) rf.D(i, i) = slice(0, i);
  }
  if (full) rf.D = slice;

  LwprField::choleskyFactor(rf.M, rf.D);
  LwprField::checkFactor(rf);
  initCommon(rf, x);
}

// A receptive field centred at x that takes metric, rates and mean output of nearest.
void LwprModel::createFromNearest(Lmodel& rf, const Lmodel& nearest, const arr& x) {
  rf.D = nearest.D;
  rf.M = nearest.M;
  rf.factorReproducesD = nearest.factorReproducesD;
  rf.learningRates = nearest.learningRates;
  rf.meanOutput = nearest.meanOutput;
  initCommon(rf, x);
}
