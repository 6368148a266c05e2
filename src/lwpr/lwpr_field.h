// One receptive field of LWPR: a Gaussian region of input space with a local
// partial-least-squares regression, and what it computes on its own at an input
// (its activation, the scores of its projections, its local prediction) and the
// factor of its metric.
#pragma once

#include <cstdint>

#include "array/array.h"
#include "array/array_math.h"

class LwprModel;

// One receptive field: a centre, a metric D = M'M and a local regression along
// R projection directions, with the forgetting statistics of its updates.
class Lmodel {
 public:
  LwprModel* model = nullptr;        // owning model (settings), not owned
  QV::arr center;                    // centre c (n)
  QV::arr mean;                      // weighted mean of the inputs (n)
  double meanOutput = 0;             // weighted mean of the targets
  QV::arr weightSum;                 // forgetting sum of activations (R)
  double cvErrorSum = 0;             // forgetting sum of w e1^2, reset on a new projection
  QV::arr lambda;                    // forgetting factors (R)
  QV::arr M;                         // factor of the metric, D = M'M (n x n)
  QV::arr dataCount;                 // forgetting count of updates (R)
  QV::Array<QV::arr> projections;    // directions u_r (R vectors of n)
  QV::Array<QV::arr> loadings;       // input regression vectors p_r (R vectors of n)
  QV::Array<QV::arr> directionSums;  // slow-forgetting sums u_r is normalised from
  QV::arr beta;                      // beta(0) = meanOutput copy, beta(r+1) coefficient r
  QV::arr residualSums;              // weighted squared residuals after projections 0..r (R)
  QV::arr scoreSquares;              // forgetting sum of w s_r^2 (R)
  QV::arr scoreResiduals;            // forgetting sum of w s_r res_r (R)
  QV::Array<QV::arr> scoreInputs;    // forgetting sums of w s_r z_r (R vectors of n)
  double fitErrorSum = 0;            // forgetting sum of w e2^2
  QV::arr predictionErrorSums;       // forgetting sums of w e1^2 (R)
  QV::arr traceH, traceR;            // gradient traces of the metric cost (R)
  double traceE = 0;                 // forgetting sum of w e1^2 of the cost derivative
  double penalty = 0;                // weight of the metric penalty, gamma / n
  QV::arr learningRates;             // learning rate of every entry of M (n x n)
  QV::arr logLearningRates;          // meta-learning parameters (n x n)
  QV::arr metaTrace;                 // meta-learning memory trace (n x n)
  double leverageSum = 0;            // forgetting sum of w^2 sum_r s_r^2 / scoreSquares_r
  QV::arr D;                         // distance metric (n x n)
  int32_t R = 0;                     // number of projections
  bool trustworthy = false;          // may take part in predictions
  bool factorReproducesD = false;    // M'M equals D to rounding: the activation may use M
};

// What an update of a receptive field changed, as bits of an int.
enum FieldChange { metricMoved = 1, ratesHalved = 2, projectionAdded = 4 };

namespace LwprField {

// The buffers of one activation and projection of a field at an input.
struct Scratch {
  QV::arr diff;      // x - c of the activation
  QV::arr lanes;     // x - c, or the deflated inputs, of a group of 4 fields side by side
  QV::arr deflated;  // input deflated along the projections
  QV::arr scores;    // projection scores
  QV::arr laneScores;  // projection scores of a group of 4 fields side by side
};

// w = exp(-0.5 (x - c)' D (x - c)), exactly 0 beyond the distance 100, z = x - c formed in z;
// halts when it is not a number.
double activation(QV::arr& z, const Lmodel& rf, const QV::arr& x);

// s := the scores of x along the projections, the deflated input in z.
void projectInput(QV::arr& s, QV::arr& z, const Lmodel& rf, const QV::arr& x);

// beta(0) + sum_r s_r beta(r+1): the local regression at x, its scores in S.
double localPrediction(Scratch& S, const Lmodel& rf, const QV::arr& x);

// beta(0) + sum_r s_r beta(r+1) for the scores s of an input.
double regressionAt(const Lmodel& rf, const QV::arr& s);

// factorReproducesD := whether M'M gives D back to rounding (the activation may use M then).
void checkFactor(Lmodel& rf);

// Upper-triangular M with D = M'M (negative pivots clamp to 0).
void choleskyFactor(QV::arr& M, const QV::arr& D);

}  // namespace LwprField
