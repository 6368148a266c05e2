// The activation scan of learn and predict. Per output one block holds what the
// activation needs of every receptive field, row k for field k of the list: the
// centre and the packed upper Cholesky factor U of D (D = U'U, so that
// (x - c)' D (x - c) = |U (x - c)|^2), and a lower bound of D's smallest
// eigenvalue; and the field's local regression (mean, projections, loadings,
// coefficients), so that a prediction reads nothing else. The geometry is
// refreshed whenever the field's metric changes, the regression after every
// update of the field, and a row moves with its field when one is created,
// pruned or loaded.
//
// Fields are kept in groups of four side by side (value v of field 4g + l at 4 v + l of group
// g, the last group padded with zeros), so that one vector instruction advances the distances, or
// the projection scores, of four fields; each lane's sums take the steps of one field's own.
//
// Fields are left out only where that decides nothing: the caller gives the
// distance beyond which a field does not matter to it; the bound
// lowest |x - c|^2 <= (x - c)' D (x - c), and the partial sums over the first
// rows of U (each adds squares), rule such fields out before or during the full
// sum; the factor is kept in blocks of four rows for that. The bound comes from
// Gershgorin's discs of D (one pass over D); where they do not bound D's spectrum
// away from 0, the partial sums alone leave fields out.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "src/lwpr/lwpr.h"
#include "src/lwpr/lwpr_vector.h"

using QV::arr;
using namespace LwprVector;

// Activations below which a field is neither updated nor takes part in creation or
// pruning: w <= min(0.001, 0.1 w_gen, w_prune). Returned as the distance limit beyond which
// the scan may leave a field out, with a margin for rounding (100 at most, where the
// activation becomes 0).
double LwprModel::learningLimit() const {
  double w = std::min(0.001, std::min(0.1 * w_gen, w_prune));
  if (!(w > 0)) return 100;
  return std::min(100.0, -2 * std::log(w) * (1 + 1e-9) + 1e-9);
}

// Distance beyond which a field cannot take part in a prediction: 100 (activation 0), or
// where w < cut_off, with a margin for rounding.
double LwprModel::predictionLimit() const {
  if (!(cut_off > 0)) return 100;
  return std::min(100.0, -2 * std::log(cut_off) * (1 + 1e-9) + 1e-9);
}

// Values of a regression row for n inputs and room for c projections: 2 + (c + 1) + n + 2 c n.
static uint32_t regressionWidth(uint32_t n, uint32_t c) { return 3 + c + n + 2 * c * n; }

// Threads of the outputs: the setting `threads' (at least 1), at most one per output.
uint32_t LwprModel::threadCount() {
  uint32_t t = threads > 0 ? (uint32_t)threads : 1;
  return t < outDim ? t : (outDim ? outDim : 1);
}

// One output (its scan block and buffers) per output, each block covering its whole list.
void LwprModel::prepareWork() {
  if (outputs.size() != outDim) outputs.resize(outDim);
  for (uint32_t o = 0; o < outDim; o++) {
    LwprScanBlock& B = outputs[o].scan;
    if (B.n != inDim || B.packed.N() != rfs(o).N()) refreshScan(o);
  }
}

// Builds the scan block of output o from its list.
void LwprModel::refreshScan(uint32_t o) {
  if (outputs.size() != outDim) outputs.resize(outDim);
  outputs[o].scan.refresh(rfs(o), inDim);
}

// Groups of 4 fields for count fields.
static uint32_t groupsOf(uint32_t count) { return (count + 3) / 4; }

// Field k's first value in an array of groups of `width' values per field: value v at [4 v].
static double* lane(arr& a, uint32_t width, uint32_t k) {
  return a.elements + (size_t)(k / 4) * 4 * width + k % 4;
}

// Lane k % 4 of group k / 4 (centre, factor, bound, regression) := 0.
void LwprScanBlock::clearLane(uint32_t k) {
  LwprScanBlock& B = *this;
  uint32_t width = blockedSize(n), rw = regressionWidth(n, capacity);
  double *c = lane(B.centers, n, k), *f = lane(B.factors, width, k);
  double* r = lane(B.regressions, rw, k);
  for (uint32_t i = 0; i < n; i++) c[4 * i] = 0;
  for (uint32_t i = 0; i < width; i++) f[4 * i] = 0;
  for (uint32_t i = 0; i < rw; i++) r[4 * i] = 0;
  B.lowest.elements[k] = 0;
}

// Builds the block from the list of fields of n inputs.
void LwprScanBlock::refresh(const QV::Array<Lmodel>& list, uint32_t inputs) {
  uint32_t count = list.N();
  n = inputs;
  centers.resize(groupsOf(count), 4 * n);
  factors.resize(groupsOf(count), 4 * blockedSize(n));
  lowest.resize(4 * groupsOf(count));
  centers = 0;
  factors = 0;
  lowest = 0;
  packed.resize(count);
  capacity = 2;
  for (uint32_t k = 0; k < count; k++)
    capacity = std::max(capacity, (uint32_t)std::max(list.elements[k].R, 0));
  regressions.resize(groupsOf(count), 4 * regressionWidth(n, capacity));
  regressions = 0;
  for (uint32_t k = 0; k < count; k++) entry(k, list.elements[k]);
}

// Row k of the block from rf: centre, packed factor and eigenvalue bound, or the mark
// that rf is scanned through its own D; and its regression.
void LwprScanBlock::entry(uint32_t k, const Lmodel& rf) {
  LwprScanBlock& B = *this;
  regression(k, rf);
  B.packed(k) = 0;
  B.lowest(k) = 0;
  const arr& D = rf.D;
  if (rf.center.N() != n || D.nd() != 2 || D.d0() != n || D.d1() != n) return;
  double* c = lane(B.centers, n, k);
  for (uint32_t i = 0; i < n; i++) c[4 * i] = rf.center.elements[i];

  // U := packed upper factor of D, kept in blocks of 4 rows; only a symmetric D is U'U. An
  // upper-triangular M that reproduces D is such a factor already (D = M'M; the signs of its
  // rows do not change |M z|), otherwise D is factored
  for (uint32_t i = 0; i < n; i++)
    for (uint32_t j = 0; j < i; j++)
      if (!(D.elements[i * n + j] == D.elements[j * n + i])) return;
  B.factor.resize(packedSize(n));
  double* U = B.factor.elements;
  const arr& M = rf.M;
  bool upper = rf.factorReproducesD && M.nd() == 2 && M.d0() == n && M.d1() == n;
  for (uint32_t i = 1; i < n && upper; i++)
    for (uint32_t j = 0; j < i && upper; j++) upper = M.elements[i * n + j] == 0;
  if (upper) {
    for (uint32_t i = 0, at = 0; i < n; at += n - i, i++)
      for (uint32_t j = i; j < n; j++) U[at + j - i] = M.elements[i * n + j];
  } else if (!packedFactor(U, D.elements, n)) {
    return;
  }
  packBlocks(lane(B.factors, blockedSize(n), k), 4, U, n);
  B.packed(k) = 1;

  // lowest := 0.999 min_i (D_ii - (1 + 4 n eps) sum_j!=i |D_ij|) <= lambda_min(D) (Gershgorin's
  // discs); 0 (no bound) unless it exceeds 1e-6 max_i D_ii, so that the factor's own rounding
  // (|U'U - D| within 4 n eps of the diagonal's scale) stays far inside the margin of 0.001
  double least = DBL_MAX, largest = 0;
  for (uint32_t i = 0; i < n; i++) {
    const double* row = D.elements + i * n;
    double radius = 0;
    for (uint32_t j = 0; j < n; j++) radius += j == i ? 0 : std::fabs(row[j]);
    least = std::min(least, row[i] - (1 + 4 * n * DBL_EPSILON) * radius);
    largest = std::max(largest, row[i]);
  }
  if (least > 1e-6 * largest && largest <= DBL_MAX) B.lowest(k) = 0.999 * least;
}

// Appends a row for rf, the new last field of the list (a new group of zeros every 4 fields).
void LwprScanBlock::append(const Lmodel& rf) {
  uint32_t count = packed.N() + 1;
  if (groupsOf(count) != centers.d0()) {
    centers.resizeKeep(groupsOf(count), 4 * n);
    factors.resizeKeep(groupsOf(count), 4 * blockedSize(n));
    lowest.resizeKeep(4 * groupsOf(count));
    regressions.resizeKeep(groupsOf(count), 4 * regressionWidth(n, capacity));
    for (uint32_t l = 0; l < 4; l++) clearLane(count - 1 + l);
  }
  packed.resizeKeep(count);
  entry(count - 1, rf);
}

// Removes row k as the list removes field k: the last row takes its place, its lane cleared.
void LwprScanBlock::remove(uint32_t k) {
  LwprScanBlock& B = *this;
  uint32_t last = B.packed.N() - 1, width = blockedSize(n);
  if (k != last) {
    uint32_t rw = regressionWidth(n, B.capacity);
    double *c = lane(B.centers, n, k), *f = lane(B.factors, width, k);
    double* r = lane(B.regressions, rw, k);
    const double *cl = lane(B.centers, n, last), *fl = lane(B.factors, width, last);
    const double* rl = lane(B.regressions, rw, last);
    for (uint32_t i = 0; i < n; i++) c[4 * i] = cl[4 * i];
    for (uint32_t i = 0; i < width; i++) f[4 * i] = fl[4 * i];
    for (uint32_t i = 0; i < rw; i++) r[4 * i] = rl[4 * i];
    B.lowest(k) = B.lowest(last);
    B.packed(k) = B.packed(last);
  }
  clearLane(last);
  B.centers.resizeKeep(groupsOf(last), 4 * n);
  B.factors.resizeKeep(groupsOf(last), 4 * width);
  B.lowest.resizeKeep(4 * groupsOf(last));
  B.packed.resizeKeep(last);
  B.regressions.resizeKeep(groupsOf(last), 4 * regressionWidth(n, B.capacity));
}

// Row k of the regressions from rf (after every update of rf); a field with more projections
// than the rows have room for widens every row first. Value v of row k lies at 4 v + k % 4 of
// group k / 4.
void LwprScanBlock::regression(uint32_t k, const Lmodel& rf) {
  LwprScanBlock& B = *this;
  uint32_t R = rf.R > 0 ? (uint32_t)rf.R : 0;
  if (R > B.capacity) {
    // copy every row into the wider layout: the head, the mean, then the u_r, p_r pairs
    uint32_t from = regressionWidth(n, B.capacity), to = regressionWidth(n, R);
    uint32_t groups = B.regressions.d0();
    arr& wider = B.widerRows;
    wider.resize(groups * 4 * to);
    wider = 0;
    for (uint32_t g = 0; g < groups; g++) {
      const double* a = B.regressions.elements + (size_t)g * 4 * from;
      double* b = wider.elements + (size_t)g * 4 * to;
      for (uint32_t i = 0; i < 4 * (3 + B.capacity); i++) b[i] = a[i];
      for (uint32_t i = 0; i < 4 * (n + 2 * B.capacity * n); i++)
        b[4 * (3 + R) + i] = a[4 * (3 + B.capacity) + i];
    }
    B.capacity = R;
    B.regressions.resize(groups, 4 * to);
    for (uint32_t i = 0; i < groups * 4 * to; i++) B.regressions.elements[i] = wider.elements[i];
  }
  uint32_t width = regressionWidth(n, B.capacity);
  double* row = lane(B.regressions, width, k);  // value v: row[4 v]
  row[4] = rf.trustworthy ? 1 : 0;

  // a field whose arrays do not fit n inputs predicts through itself (and its checks)
  bool fits =
      rf.mean.N() == n && rf.beta.N() == R + 1 && rf.projections.N() == R && rf.loadings.N() == R;
  for (uint32_t r = 0; r < R && fits; r++)
    fits = rf.projections(r).N() == n && rf.loadings(r).N() == n;
  row[0] = fits ? (double)R : -1;
  if (!fits) return;
  double* beta = row + 4 * 2;
  double* mean = beta + 4 * (B.capacity + 1);
  for (uint32_t r = 0; r <= R; r++) beta[4 * r] = rf.beta.elements[r];
  for (uint32_t i = 0; i < n; i++) mean[4 * i] = rf.mean.elements[i];
  for (uint32_t r = 0; r < R; r++) {
    double* u = mean + 4 * (n + 2 * r * n);
    for (uint32_t i = 0; i < n; i++) {
      u[4 * i] = rf.projections(r).elements[i];
      u[4 * (n + i)] = rf.loadings(r).elements[i];
    }
  }
}

// The local regressions of the fields of group g at x (of n values) whose bits are set in
// `lanes', from their rows (R >= 0): s_0 = (x - mean) . u_0, s_r = (z_r-1 - s_r-1 p_r-1) . u_r,
// the four fields' scores side by side, then y[l] = beta(0) + sum_r s_r beta(r+1) lane by lane.
void LwprScanBlock::predictions(double y[4], LwprField::Scratch& S, uint32_t g, uint32_t lanes,
                                const arr& x) const {
  const LwprScanBlock& B = *this;
  uint32_t width = regressionWidth(n, B.capacity);
  const double* rows = B.regressions.elements + (size_t)g * 4 * width;
  int32_t most = 0;
  for (uint32_t l = 0; l < 4; l++)
    if (lanes & (1u << l)) most = std::max(most, (int32_t)rows[l]);
  S.lanes.resize(4 * n);
  S.laneScores.resize(4 * std::max(B.capacity, 1u));  // room for every row's projections
  const double* mean = rows + 4 * (3 + B.capacity);
  groupScores(S.laneScores.elements, S.lanes.elements, x.elements, mean, mean + 4 * n, most, n);
  for (uint32_t l = 0; l < 4; l++) {
    if (!(lanes & (1u << l))) continue;
    int32_t R = (int32_t)rows[l];
    const double* beta = rows + 4 * 2 + l;
    double v = beta[0];
    for (int32_t r = 0; r < R; r++) v += S.laneScores.elements[4 * r + l] * beta[4 * (r + 1)];
    y[l] = v;
  }
}

// The distances of the fields of group g (4g .. 4g+3) at x, d[l] for field 4g + l: -1 or beyond
// limit (at most 100) where that field provably lies beyond limit, and 0 for a field the group
// does not hold or whose factor does not stand for D (its activation takes its own form).
void LwprScanBlock::distances(double d[4], arr& z, uint32_t g, const arr& x, double limit) const {
  const LwprScanBlock& B = *this;
  uint32_t lanes = 0;
  for (uint32_t l = 0, k = 4 * g; l < 4 && k < B.packed.N(); l++, k++)
    lanes |= B.packed.elements[k] ? 1u << l : 0;
  d[0] = d[1] = d[2] = d[3] = 0;
  if (!lanes || x.N() != n) return;
  z.resize(4 * n);
  groupDistances(d, z.elements, x.elements, B.centers.elements + (size_t)g * 4 * n,
                 B.lowest.elements + 4 * g, B.factors.elements + (size_t)g * 4 * blockedSize(n),
                 n, limit, lanes);
}
