// Locally Weighted Projection Regression: an online learner that keeps, per
// output, a list of receptive fields (Gaussian regions of input space with a
// local partial-least-squares regression) and adapts their number, their
// projections and their distance metrics sample by sample.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "array/array.h"
#include "array/array_math.h"
#include "src/lwpr/lwpr_pool.h"
#include "src/lwpr/lwpr_settings.h"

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

// The model: settings, dimensions and the receptive-field lists of all outputs.
class LwprModel {
 public:
  int32_t verbosity;
  int32_t modelsAdded = 0;
  QV::arr normalization;
  bool add_proj;
  bool updateD;
  bool useNorm;
  double cut_off;
  double w_prune;
  double w_gen;
  QV::arr initD;
  bool initDFromDefault = false;  // initD is the built-in default (serves one to three outputs)
  double init_lambda, tau_lambda, final_lambda;
  double add_threshold;
  bool meta;
  double meta_rate;
  int32_t R;
  double alpha;
  double gamma;
  bool blend;
  int32_t threads;  // threads that learn and predict the outputs side by side
  // metric_rule elementwise: the learning rates, the meta trace and the curvature act on
  // dJdM, d2JdM2 and dwdM entry by entry (the published meta-learning rule, O(n^2)) instead of
  // as matrix products (literal, the default)
  bool elementwiseRule = false;
  bool dimensionsSet = false;
  uint32_t inDim = 0, outDim = 0;
  QV::Array<QV::Array<Lmodel>> rfs;

  // Takes the metric update, the activation and the prediction in their literal,
  // unoptimised form (reference for tests and benchmarks); off in normal use.
  bool literalMetric = false;

  // reusable storage of the hot paths, sized on first use; one per output, so that
  // outputs can be learned and predicted side by side
  struct Scratch {
    QV::arr input;        // normalised copy of one input
    QV::arr batch;        // normalised copy of a batch of several rows
    QV::arr diff;         // x - c of the activation
    QV::arr deflated;     // input deflated along the projections
    QV::arr scores;       // projection scores of the regression update
    QV::arr residual;     // residual input of the regression update
    QV::arr localScores;  // scores of a local prediction
    QV::arr factor;       // factor of a metric on its way into the scan block
    QV::arr widerRows;    // regression rows on their way to a wider layout
    // distance-metric update
    QV::arr ready, metricScores, g;  // ready mask, scores and m_r s_r / scoreSquares_r
    QV::arr offset, offsetMetric;    // z = x - c and M z
    QV::arr weightSlope;             // -w (M z)_q, the factor of row q of dwdM
    QV::arr rowSquares;              // sum_j M(q,j)^2 of every row q
    QV::arr metricSum;               // D + D'
    QV::arr dwdM;                    // derivative of w by M (upper triangle)
    QV::arr penaltyGradient;         // M (D + D') of the penalty's derivative
    QV::arr dJdM;                    // derivative of the cost by M (upper triangle)
    QV::arr d2JdM2;                  // diagonal second derivative of the cost by M
    QV::arr zMz, zMzSums;            // z_k (M z)_k and its running sums along a row
    QV::arr traceStep;               // dJdM . metaTrace
    QV::arr curvatureStep;           // learningRates . d2JdM2
    QV::arr rateStep;                // learningRates . dJdM
    QV::arr halvedRows;              // 1 where a rate of the row was halved
    // the literal form of the update
    QV::arr dJ2dM, d2wdM2, d2J2dM2;  // derivatives the fast form fuses away
    QV::arr change, keep, product;   // meta change, trace factor X, a product on its way
    QV::arr G, Mt;                   // G(qr), and M' of D := M'M
    Lmodel fresh;                    // receptive field being created
  } scratch;

  // What the activation scan and the prediction of one output read, every receptive
  // field k of the list in row k: its centre, the upper factor U of its metric (D = U'U),
  // a lower bound of D's smallest eigenvalue and its local regression. A field whose D has
  // no such factor (not symmetric or not positive definite) is scanned through its own D.
  struct ScanBlock {
    uint32_t n = 0;             // inputs
    QV::arr centers;            // count x n
    QV::arr factors;            // row k: U of field k in blocks of 4 rows (LwprVector::packBlocks)
    QV::arr lowest;             // count: lambda_min(D) >= lowest (0: no bound)
    QV::Array<int32_t> packed;  // count: 1 where the factor stands for D
    // row k: R (-1: predict through the field itself), trustworthy, beta(0 .. capacity),
    // mean, then u_r and p_r for r < capacity (of which R are set)
    uint32_t capacity = 0;  // projections a row has room for
    QV::arr regressions;
  };

  // What one output's learning and prediction work with.
  struct OutputWork {
    Scratch scratch;
    ScanBlock scan;
    QV::Array<int32_t> events;  // what a learn did: (row, kind, value) triples
    uint32_t eventCount = 0;    // triples in events
  };
  std::vector<OutputWork> work;  // one per output
  OutputPool pool;               // threads of the outputs

  // A model of the settings (lwprDefaults(): every one at its default); no outputs yet.
  explicit LwprModel(const LwprSettings& settings);

  // dimensions and counts
  void setDimensions(uint32_t inDim, uint32_t outDim);
  static uint64_t bytesPerField(uint32_t inDim, uint32_t R);
  static uint64_t bytesPerOutput(uint32_t inDim);
  void checkSize(uint32_t inDim, uint32_t outDim) const;
  uint32_t rfCount(uint32_t o);
  double averageProjections(uint32_t o);

  // training (one 1-D sample or a 2-D batch of rows)
  void learn(const QV::arr& x, const QV::arr& y);
  void learnOutput(uint32_t o, const QV::arr& x, const QV::arr& y);
  void updateOutput(OutputWork& W, QV::Array<Lmodel>& list, const QV::arr& x, double t, uint32_t o,
                    uint32_t row);
  int updateReceptiveField(Scratch& S, Lmodel& rf, const QV::arr& x, double y, double w);
  bool projectionTest(const Lmodel& rf, const QV::arr& x);
  void addProjection(Lmodel& rf, uint32_t n);
  void reportEvents(uint32_t rows);

  // the activation scan
  double learningLimit() const;
  double predictionLimit() const;
  uint32_t threadCount();
  void prepareWork();
  void refreshScan(uint32_t o);
  void scanEntry(OutputWork& W, uint32_t k, const Lmodel& rf);
  void scanAppend(OutputWork& W, const Lmodel& rf);
  void scanRemove(OutputWork& W, uint32_t k);
  void scanRegression(OutputWork& W, uint32_t k, const Lmodel& rf);
  double scanPrediction(OutputWork& W, uint32_t k, const QV::arr& x);
  double scanActivation(OutputWork& W, uint32_t k, const Lmodel& rf, const QV::arr& x,
                        double limit);

  // receptive-field creation and initialisation
  void createFromScratch(Lmodel& rf, const QV::arr& x, uint32_t o);
  void createFromNearest(Lmodel& rf, const Lmodel& nearest, const QV::arr& x);
  void initProjections(Lmodel& rf, uint32_t n);
  static void choleskyFactor(QV::arr& M, const QV::arr& D);
  static void checkFactor(Lmodel& rf);

  // prediction and normalisation
  const QV::arr& normalizeInput(const QV::arr& x);
  void checkFinite(const QV::arr& x, const QV::arr& xn, const QV::arr* y, const char* call);
  double activation(const Lmodel& rf, const QV::arr& x);
  double activation(Scratch& S, const Lmodel& rf, const QV::arr& x);
  void projectInput(Scratch& S, QV::arr& s, const Lmodel& rf, const QV::arr& x);
  double localPrediction(Scratch& S, const Lmodel& rf, const QV::arr& x);
  double predictOutput(const QV::arr& x, uint32_t o);
  double predictOutput(OutputWork& W, const QV::arr& x, uint32_t o);
  void predict(const QV::arr& x, QV::arr& y);
  double predictionVariance(const QV::arr& x, uint32_t o);
  void learnStdNormalization(QV::arr& out, const QV::arr& X);
  void learnRangeNormalization(QV::arr& out, const QV::arr& X);

  // distance-metric learning
  void updateDistanceMetric(Lmodel& rf, const QV::arr& x, double e1, double e2);
  int updateDistanceMetric(Scratch& S, Lmodel& rf, const QV::arr& x, double w, const QV::arr& s,
                           double e1, double e2);
  void metaUpdate(Scratch& S, Lmodel& rf, double w, const QV::arr& s, double W, double tm,
                  double dJ1dw, double e1, double e2);
  int literalDistanceMetric(Scratch& S, Lmodel& rf, const QV::arr& x, double w, const QV::arr& s,
                            double e1, double e2);

  // model file and report
  bool save(const char* filename);
  // Reads a model file; keepStoredSettings false (to learn on): the model keeps the five
  // learning settings it has (w_gen, w_prune, cut_off, updateD, add_proj), not the file's.
  void load(const char* filename, bool keepStoredSettings);
  void report(std::ostream& os);
  void printM(const Lmodel& rf);
};
