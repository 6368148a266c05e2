// The rigid-body prior wrapped around a learner, and the rigid-body model alone.
#include "src/learner/prior_learner.h"

#include "std/check.h"

namespace QV {

// The rows of x: a vector is one row.
static uint32_t rowCount(const arr& x) { return x.nd() == 1 ? 1 : x.d0(); }

// The width of a row of x.
static uint32_t rowWidth(const arr& x) { return x.nd() == 1 ? x.N() : x.d1(); }

// tau(r, :) := the torques of row r of x, (q_i, qd_i, qdd_i) interleaved per joint.
void rigidBodyTorques(ExactModel& body, const arr& x, arr& tau) {
  uint32_t n = body.dofCount(), rows = rowCount(x);
  QV_CHECK(x.N() == 0 || rowWidth(x) == 3 * n,
           "the rigid-body model of " << n << " joints takes rows of " << 3 * n << " inputs, not "
                                      << rowWidth(x));
  if (x.nd() == 1) {
    tau.resize(n);
  } else {
    tau.resize(x.N() ? rows : 0, n);
  }
  if (x.N() == 0) return;
  for (uint32_t r = 0; r < rows; r++) body.inverseDynamicsOfRow(&x.elements[r * 3 * n], &tau.elements[r * n]);
}

// The prior around the learner, which the model owns from now on.
PriorLearner::PriorLearner(ExactModel& prior, std::unique_ptr<Learner> learner)
    : prior(prior), learner(std::move(learner)) {}

// The learner takes the targets minus the prior's torques at the inputs.
//   residual = y - tau_prior(x)
void PriorLearner::learn(const arr& x, const arr& y) {
  uint32_t n = prior.dofCount(), rows = rowCount(x);
  QV_CHECK(y.N() == rows * n, "the prior of " << n << " joints given " << y.N() << " targets for "
                                              << rows << " rows");
  if (y.nd() == 1)
    residual.resize(y.N());
  else
    residual.resize(y.d0(), y.d1());
  torque.resize(n);
  for (uint32_t r = 0; r < rows; r++) {
    prior.inverseDynamicsOfRow(&x.elements[r * 3 * n], &torque(0));
    for (uint32_t i = 0; i < n; i++) residual.elements[r * n + i] = y.elements[r * n + i] - torque(i);
  }
  learner->learn(x, residual);
}

// The prior's torques plus the learner's prediction, row by row.
//   y = tau_prior(x) + learner(x)
void PriorLearner::predict(const arr& x, arr& y) {
  uint32_t n = prior.dofCount(), rows = rowCount(x);
  learner->predict(x, y);
  if (x.N() == 0) return;
  if (y.N() == 0) {  // a learner without a sample yet: the prior alone
    if (x.nd() == 1)
      y.resize(n);
    else
      y.resize(rows, n);
    y.fill(0);
  }
  QV_CHECK(y.N() == rows * n, "the learner predicted " << y.N() << " values for " << rows << " rows");
  torque.resize(n);
  for (uint32_t r = 0; r < rows; r++) {
    prior.inverseDynamicsOfRow(&x.elements[r * 3 * n], &torque(0));
    for (uint32_t i = 0; i < n; i++) y.elements[r * n + i] += torque(i);
  }
}

// The learner's report after a line naming the prior it corrects.
void PriorLearner::report(std::ostream& os) {
  os << "a learner of the residual of a rigid-body prior of " << prior.dofCount() << " joints"
     << std::endl;
  learner->report(os);
}

// The model's torques of every row.
void RigidBodyLearner::predict(const arr& x, arr& y) { rigidBodyTorques(body, x, y); }

// No file to write: a rigid-body model is built from the robot, not learnt.
bool RigidBodyLearner::save(const char* filename) {
  QV_HALT("a rigid-body model has no model file to write to `" << filename << "'");
}

// No file to read, likewise.
void RigidBodyLearner::load(const char* filename, bool) {
  QV_HALT("a rigid-body model has no model file to read from `" << filename << "'");
}

// One line: what the model is.
void RigidBodyLearner::report(std::ostream& os) {
  os << "a rigid-body model of " << body.dofCount() << " joints" << std::endl;
}

}  // namespace QV
