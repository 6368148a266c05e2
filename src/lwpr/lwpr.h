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
#include "src/lwpr/lwpr_field.h"
#include "src/lwpr/lwpr_output.h"
#include "src/lwpr/lwpr_pool.h"
#include "src/lwpr/lwpr_settings.h"

// The model: settings, dimensions and its outputs, each with its receptive fields.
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
  std::vector<LwprOutput> outputs;  // one per output: its fields, their scan block, buffers
  OutputPool pool;                  // threads of the outputs

  // the receptive fields of output o (halts for an output the model does not have)
  QV::Array<Lmodel>& rfs(uint32_t o);
  const QV::Array<Lmodel>& rfs(uint32_t o) const;

  // A model of the settings (lwprDefaults(): every one at its default); no outputs yet.
  explicit LwprModel(const LwprSettings& settings);

  // dimensions and counts
  void setDimensions(uint32_t inDim, uint32_t outDim);
  static uint64_t bytesPerField(uint32_t inDim, uint32_t R);
  static uint64_t bytesPerOutput(uint32_t inDim);
  void checkSize(uint32_t inDim, uint32_t outDim) const;
  uint32_t rfCount(uint32_t o);
  double averageProjections(uint32_t o);

  // training (one 1-D sample or a 2-D batch of rows) and prediction (at raw inputs);
  // predictionVariance and the normalisation take and give divided inputs
  void learn(const QV::arr& x, const QV::arr& y);
  void predict(const QV::arr& x, QV::arr& y);
  double predictionVariance(const QV::arr& x, uint32_t o);
  const QV::arr& normalizeInput(const QV::arr& x);
  void learnStdNormalization(QV::arr& out, const QV::arr& X);
  void learnRangeNormalization(QV::arr& out, const QV::arr& X);

  // receptive fields made with the settings: at x from scratch (the metric of output o's
  // slice of initD), at x from the nearest field, one more projection
  void createFromScratch(Lmodel& rf, const QV::arr& x, uint32_t o);
  void createFromNearest(Lmodel& rf, const Lmodel& nearest, const QV::arr& x);
  void addProjection(Lmodel& rf, uint32_t n);

  // one distance-metric update of rf at x, given its activation w and scores s (FieldChange bits)
  int updateDistanceMetric(LwprMetricScratch& S, Lmodel& rf, const QV::arr& x, double w,
                           const QV::arr& s, double e1, double e2);

  // the activation scan: the distances beyond which a field cannot matter to learning or to
  // a prediction; every output's block built for its list (one output's anew)
  double learningLimit() const;
  double predictionLimit() const;
  void prepareWork();
  void refreshScan(uint32_t o);

  // model file and report
  bool save(const char* filename);
  // Reads a model file; keepStoredSettings false (to learn on): the model keeps the five
  // learning settings it has (w_gen, w_prune, cut_off, updateD, add_proj), not the file's.
  void load(const char* filename, bool keepStoredSettings);
  void report(std::ostream& os);

 private:
  QV::arr normalizedInput;  // normalizeInput's copy of one input
  QV::arr normalizedBatch;  // normalizeInput's copy of a batch of several rows

  // one sample's way through learning
  void learnOutput(uint32_t o, const QV::arr& x, const QV::arr& y);
  void updateOutput(LwprOutput& W, const QV::arr& x, double t, uint32_t o, uint32_t row);
  int updateReceptiveField(LwprLearnScratch& S, Lmodel& rf, const QV::arr& x, double y, double w);
  bool projectionTest(const Lmodel& rf, const QV::arr& x);
  void metaUpdate(LwprMetaScratch& own, QV::arr& rateStep, Lmodel& rf,
                  const LwprMetricSlopes& slopes, const QV::arr& g, const QV::arr& rowSquares,
                  double w, const QV::arr& s, double W, double tm, double dJ1dw, double e1,
                  double e2);
  void reportEvents(uint32_t rows);
  void initProjections(Lmodel& rf, uint32_t n);
  void initCommon(Lmodel& rf, const QV::arr& x);
  void checkFinite(const QV::arr& x, const QV::arr& xn, const QV::arr* y, const char* call);

  // prediction of one output at a divided input
  double predictOutput(LwprOutput& W, const QV::arr& x, uint32_t o);
  uint32_t threadCount();
};
