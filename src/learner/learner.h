// The learner the driver, the controllers and the lwpr tool use: one sample at
// a time in, predictions of one input or a batch out, a prediction variance,
// a model file, and the count of its units (receptive fields or features) for
// the report. LWPR and the sparse-spectrum GP sit behind it unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "array/array.h"
#include "array/array_math.h"
#include "src/learner/learner_settings.h"
#include "src/lwpr/lwpr.h"
#include "src/ssgp/ssgp.h"

namespace QV {

class Learner {
 public:
  virtual ~Learner() = default;

  // Replaces the input divisors (one per input) applied before learning and prediction.
  virtual void setNormalization(const arr& divisors) = 0;

  // Learns one sample (a vector or 1-row matrix) or every row of a batch, in order.
  virtual void learn(const arr& x, const arr& y) = 0;

  // Predicts one input (a vector or 1-row matrix) or every row of a batch.
  virtual void predict(const arr& x, arr& y) = 0;

  // The variance of the prediction of output o at the (undivided) input x.
  virtual double predictionVariance(const arr& x, uint32_t o) = 0;

  // Writes the model file (true when complete; else the previous file stays); reads one
  // (keepStoredSettings: the file's settings, else the current settings that may change
  // between runs).
  virtual bool save(const char* filename) = 0;
  virtual void load(const char* filename, bool keepStoredSettings) = 0;

  // Receptive fields (LWPR) or features (sparse-spectrum GP) of output o, and their name.
  virtual uint32_t unitCount(uint32_t o) = 0;
  virtual const char* unitName() = 0;

  // Dimensions (0 before the model has any) and the model's report.
  virtual uint32_t inputCount() = 0;
  virtual uint32_t outputCount() = 0;
  virtual void report(std::ostream& os) = 0;
};

// LWPR behind the interface: every call goes to the model as it is.
class LwprLearner : public Learner {
 public:
  LwprModel model;

  explicit LwprLearner(const LwprSettings& settings) : model(settings) {}

  void setNormalization(const arr& divisors) override { model.normalization = divisors; }
  void learn(const arr& x, const arr& y) override { model.learn(x, y); }
  void predict(const arr& x, arr& y) override { model.predict(x, y); }
  double predictionVariance(const arr& x, uint32_t o) override;
  bool save(const char* filename) override { return model.save(filename); }
  void load(const char* filename, bool keep) override { model.load(filename, keep); }
  uint32_t unitCount(uint32_t o) override { return model.rfCount(o); }
  const char* unitName() override { return "receptive fields"; }
  uint32_t inputCount() override { return model.inDim; }
  uint32_t outputCount() override { return model.outDim; }
  void report(std::ostream& os) override { model.report(os); }
};

// The sparse-spectrum GP behind the interface, with its settings (SsgpSettings).
class SsgpLearner : public Learner {
 public:
  SparseSpectrumGp model;

  // Takes the settings and draws the features of a model of n inputs and m outputs (none
  // with n = 0: a model file will be loaded).
  SsgpLearner(uint32_t n, uint32_t m, const SsgpSettings& settings);

  void setNormalization(const arr& divisors) override;
  void learn(const arr& x, const arr& y) override { model.learn(x, y); }
  void predict(const arr& x, arr& y) override { model.predict(x, y); }
  double predictionVariance(const arr& x, uint32_t o) override {
    return model.predictionVariance(x, o);
  }
  bool save(const char* filename) override { return model.save(filename); }
  void load(const char* filename, bool keepStoredSettings) override;
  uint32_t unitCount(uint32_t) override { return model.featureCount; }
  const char* unitName() override { return "features"; }
  uint32_t inputCount() override { return model.inDim; }
  uint32_t outputCount() override { return model.outDim; }
  void report(std::ostream& os) override { model.report(os); }

 private:
  double forgetting;  // the settings' `ssgp_forgetting', for a model loaded to learn on
};

// The learner the settings choose (`lwpr' or `ssgp') for n inputs and m outputs (0 and 0
// for a learner that loads a model file).
std::unique_ptr<Learner> makeLearner(uint32_t n, uint32_t m, const LearnerSettings& settings);

}  // namespace QV
