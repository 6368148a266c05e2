// A rigid-body prior in the loop: semi-parametric learning, where the learner learns
// only what a roughly known rigid-body model of the robot gets wrong,
//
//   learn:    the learner takes (x, tau - tau_prior(x))
//   predict:  tau(x) = tau_prior(x) + the learner's prediction at x
//
// with x = (q_1 qd_1 qdd_1 ... q_n qd_n qdd_n), the run's sample layout; before the
// learner's first sample the prediction is the prior's alone. The model file, the variance and the unit counts are the learner's own: a run that loads a
// saved model must set the same prior to predict what the saving run predicted.
//
// And a fixed rigid-body model behind the same interface, for the controllers: it
// predicts its torques and learns nothing.
#pragma once

#include <memory>

#include "src/dynamics/exact_model.h"
#include "src/learner/learner.h"

namespace QV {

class PriorLearner : public Learner {
 public:
  ExactModel& prior;
  std::unique_ptr<Learner> learner;  // the residual's learner

  PriorLearner(ExactModel& prior, std::unique_ptr<Learner> learner);

  void setNormalization(const arr& divisors) override { learner->setNormalization(divisors); }
  void learn(const arr& x, const arr& y) override;
  void predict(const arr& x, arr& y) override;
  double predictionVariance(const arr& x, uint32_t o) override {
    return learner->predictionVariance(x, o);
  }
  bool save(const char* filename) override { return learner->save(filename); }
  void load(const char* filename, bool keep) override { learner->load(filename, keep); }
  uint32_t unitCount(uint32_t o) override { return learner->unitCount(o); }
  const char* unitName() override { return learner->unitName(); }
  uint32_t inputCount() override { return learner->inputCount(); }
  uint32_t outputCount() override { return learner->outputCount(); }
  void report(std::ostream& os) override;

 private:
  arr residual;  // targets minus the prior's torques, as many rows as the last batch
  arr torque;    // the prior's torque of one row
};

// The rigid-body model alone: predictions are its torques; it learns nothing, and it has no
// model file (saving or loading one stops the run).
class RigidBodyLearner : public Learner {
 public:
  ExactModel& body;

  explicit RigidBodyLearner(ExactModel& body) : body(body) {}

  void setNormalization(const arr&) override {}
  void learn(const arr&, const arr&) override {}
  void predict(const arr& x, arr& y) override;
  double predictionVariance(const arr&, uint32_t) override { return 0; }
  bool save(const char* filename) override;
  void load(const char* filename, bool keep) override;
  uint32_t unitCount(uint32_t) override { return 0; }
  const char* unitName() override { return "rigid-body parameters"; }
  uint32_t inputCount() override { return 3 * body.dofCount(); }
  uint32_t outputCount() override { return body.dofCount(); }
  void report(std::ostream& os) override;
};

// tau := rows of the rigid-body torques of the sample rows x (a vector is one row); every
// row of x must have 3n values.
void rigidBodyTorques(ExactModel& body, const arr& x, arr& tau);

}  // namespace QV
