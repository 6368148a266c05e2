// One output of LWPR: its list of receptive fields, the scan block its learning
// and prediction read the fields from, and the buffers they work in,
// each owned by the stage that uses it (no buffer is left by one function for
// another; a function takes the buffers it works in and fills what it hands on).
// One set per output, so that outputs can be learned and predicted side by side.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "array/array.h"
#include "array/array_math.h"
#include "src/lwpr/lwpr_field.h"

// What the activation scan and the prediction of one output read, every receptive field k of
// the list in row k (the rows kept in groups of four side by side): its centre, the upper
// factor U of its metric (D = U'U), a lower bound of D's smallest eigenvalue and its local
// regression. A field whose D has no such factor (not symmetric or not positive definite) is
// scanned through its own D.
struct LwprScanBlock {
  uint32_t n = 0;             // inputs
  // fields in groups of 4 side by side: value v of field 4g + l at 4 v + l of row g
  QV::arr centers;            // groups x 4 n
  QV::arr factors;            // groups x 4 values of U in blocks of 4 rows (packBlocks)
  QV::arr lowest;             // 4 groups: lambda_min(D) >= lowest(k) (0: no bound)
  QV::Array<int32_t> packed;  // count: 1 where the factor stands for D
  // row k: R (-1: predict through the field itself), trustworthy, beta(0 .. capacity),
  // mean, then u_r and p_r for r < capacity (of which R are set); in groups like the rest
  uint32_t capacity = 0;  // projections a row has room for
  QV::arr regressions;    // groups x 4 values of a row
  QV::arr factor;     // working: the packed factor of a metric on its way into a row
  QV::arr widerRows;  // working: the regression rows on their way to a wider layout

  // the block of a list of fields of n inputs
  void refresh(const QV::Array<Lmodel>& list, uint32_t n);
  // row k from rf: geometry and regression; the regression alone
  void entry(uint32_t k, const Lmodel& rf);
  void regression(uint32_t k, const Lmodel& rf);
  // a row for a new last field; removing row k as the list removes field k
  void append(const Lmodel& rf);
  void remove(uint32_t k);
  // lane k % 4 of group k / 4 := 0
  void clearLane(uint32_t k);
  // distances of fields 4g .. 4g+3 at x (z: working), each beyond limit or -1 where the
  // field provably lies beyond limit; the activation of field k from its distance d
  void distances(double d[4], QV::arr& z, uint32_t g, const QV::arr& x, double limit) const;
  double activation(QV::arr& z, double d, uint32_t k, const Lmodel& rf, const QV::arr& x,
                    double limit) const {
    // w = exp(-0.5 |U (x - c)|^2), 0 where d is beyond limit; a field without a factor, and a
    // distance that is not a number (decided, with its message, there), take rf's own form
    if (!packed.elements[k] || x.N() != n) return LwprField::activation(z, rf, x);
    if (d < 0 || d > limit) return 0;
    if (!(d <= DBL_MAX)) return LwprField::activation(z, rf, x);
    return std::exp(-0.5 * d);
  }
  // value v of the regression row of field k
  double regressionValue(uint32_t k, uint32_t v) const {
    return regressions.elements[(size_t)(k / 4) * regressions.d1() + 4 * v + k % 4];
  }
  // local regressions y[l] at x of the fields 4g + l of group g with bit l of lanes set (the
  // deflated inputs and the scores in S)
  void predictions(double y[4], LwprField::Scratch& S, uint32_t g, uint32_t lanes,
                   const QV::arr& x) const;
};

// What the slopes of one distance-metric update hand on to its meta step and to the step of M.
struct LwprMetricSlopes {
  QV::arr z, Mz;            // z = x - c and M z
  QV::arr dwdM;             // derivative of w by M (upper triangle)
  QV::arr penaltyGradient;  // M (D + D') of the penalty's derivative (upper triangle)
  QV::arr dJdM;             // derivative of the cost by M (upper triangle)
  QV::arr weightSlope;      // working row: -w (M z)_q, the factor of row q of dwdM
  QV::arr metricSum;        // working matrix: D + D'
};

// The meta step's own matrices.
struct LwprMetaScratch {
  QV::arr d2JdM2;         // diagonal second derivative of the cost by M
  QV::arr zMz, zMzSums;   // z_k (M z)_k and its running sums along a row
  QV::arr traceStep;      // dJdM . metaTrace
  QV::arr curvatureStep;  // learningRates . d2JdM2
};

// One distance-metric update, stage by stage.
struct LwprMetricScratch {
  QV::arr ready, g;         // ready mask and m_r s_r / scoreSquares_r
  LwprMetricSlopes slopes;  // the derivatives by M
  QV::arr rowSquares;       // sum_j M(q,j)^2 of every row q
  QV::arr rateStep;         // learningRates . dJdM, the step of M before tm
  LwprMetaScratch meta;
};

// One output's learning: the fields it updates and the one it creates.
struct LwprLearnScratch {
  LwprField::Scratch field;  // activation and scores of the field being updated
  QV::arr residual;          // residual input of the regression update
  LwprMetricScratch metric;  // its distance-metric update
  Lmodel fresh;              // receptive field being created
};

// One output: its receptive fields and what its learning and prediction work with.
struct LwprOutput {
  QV::Array<Lmodel> fields;  // the receptive fields (the last takes a pruned one's place)
  LwprScanBlock scan;        // row k for fields(k)
  LwprLearnScratch learning;
  LwprField::Scratch prediction;  // activation and scores of a prediction
  QV::Array<int32_t> events;      // what a learn did: (row, kind, value) triples
  uint32_t eventCount = 0;        // triples in events
};
