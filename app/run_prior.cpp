// The rigid-body prior of a run and the model the controllers use: with `prior rbd' the
// learner learns the residual of a rigid-body model whose inertial parameters are changed
// as a roughly known CAD model's would be, and the run's model is the prior plus the
// learner; `control_model' hands composite and computed-torque control the learned model,
// the exact model or the prior alone.
#include <iostream>

#include "app/evaluation.h"
#include "app/run.h"
#include "app/run_settings.h"
#include "app/settings_reader.h"
#include "array/array_text.h"
#include "sim/physics_world.h"
#include "src/dynamics/exact_model.h"
#include "src/learner/prior_learner.h"
#include "std/check.h"
#include "std/log.h"
#include "std/parameter.h"

namespace QV {

// The values of an array setting for L links: one value for all, or one per link.
static void perLink(const char* tag, const arr& given, uint32_t L, arr& values) {
  if (given.N() != 1 && given.N() != L)
    QV_USAGE_HALT("setting `" << tag << "' needs an array of one value or one per link (" << L
                              << "), such as [1.2], not " << given.N() << " values");
  values.resize(L);
  for (uint32_t k = 0; k < L; k++) values(k) = given(given.N() == 1 ? 0 : k);
}

// Reads the prior's and the control model's settings; builds the prior when the run uses it,
// wraps the learner with it, and picks the controllers' model.
void Run::createPrior() {
  // 1. the settings, read in every run so that the log lists them
  PriorSettings settings{};
  readSettings(settings, priorSettingsTable());
  const std::string& priorName = settings.prior;
  const arr& massScale = settings.prior_mass_scale;
  const arr& comShift = settings.prior_com_shift;
  double parameterError = settings.prior_parameter_error;
  long seed = settings.prior_seed;
  controlModelName = settings.control_model;
  bool usesPrior = priorName == "rbd" || controlModelName == "prior";
  if ((usesPrior || controlModelName == "exact") && !exact) {
    std::string reason;
    exactModelFits(graph, reason);
    QV_USAGE_HALT("the robot `" << robotName << "' has no rigid-body model for "
                                << (usesPrior ? "setting `prior' or `control_model prior'"
                                              : "setting `control_model exact'")
                                << ": " << reason);
  }

  // 2. the prior: the changed inertial parameters, the drawn errors into the log
  if (usesPrior) {
    InertialChange change;
    uint32_t L = linkCount(graph);
    perLink("prior_mass_scale", massScale, L, change.massScale);
    perLink("prior_com_shift", comShift, L, change.comShift);
    for (uint32_t k = 0; k < L; k++)
      if (!(change.massScale(k) > 0))
        QV_USAGE_HALT("setting `prior_mass_scale' must be positive, not " << change.massScale(k));
    if (parameterError > 0) drawRelativeErrors(L, parameterError, (uint64_t)seed, change.relativeError);
    writePriorChange(change);
    prior.reset(new ExactModel(graph, arm.world.world, &change));
    priorTorques.resize(0, n);
    if (pathInputs.N()) prior->inverseDynamicsOfSamples(pathInputs, priorPathTorques);
  }

  // 3. the run's model and the controllers' model
  if (priorName == "rbd") model = std::make_unique<PriorLearner>(*prior, std::move(model));
  if (controlModelName == "exact") controlModel = std::make_unique<RigidBodyLearner>(*exact);
  if (controlModelName == "prior") controlModel = std::make_unique<RigidBodyLearner>(*prior);
}

// The prior's changes per link in the log: mass scale, shift, and the drawn relative errors.
void Run::writePriorChange(const InertialChange& change) {
  std::ostream& os = log();
  os << "Prior: the rigid-body model with per link (in joint order): mass scale, centre-of-mass "
        "shift along the link's z axis [m]"
     << (change.relativeError.N() ? ", relative errors of mass, centre of mass x y z, "
                                    "Ixx Iyy Izz Ixy Ixz Iyz"
                                  : "")
     << std::endl;
  for (uint32_t k = 0; k < change.massScale.N(); k++) {
    const DCGraph::Edge* e = graph.edges(k);
    os << "  link " << k << " (" << e->to->payload.name << "): "
       << change.massScale(k) << " " << change.comShift(k);
    for (uint32_t c = 0; change.relativeError.N() && c < change.relativeError.d1(); c++)
      os << " " << change.relativeError(k, c);
    os << std::endl;
  }
}

// The prior's own nMSE on the iteration's test rows (against the recorded torques) and on the
// held-out path (against the exact model): one line each in test_prior_nmse and
// test_prior_path_nmse, and tagged blocks in the reports.
void Run::evaluatePrior() {
  Array<double> mse, testNmse, pathNmse, noResponse, variance;
  prior->inverseDynamicsOfSamples(testInputs, priorTorques);
  if (testInputs.N() == 0) priorTorques.resize(0, n);
  computeStatistics(priorTorques, testTargets, mse, testNmse, noResponse, variance);
  writeDataLine(files.testPriorNmse.stream, {&testNmse});
  if (pathInputs.N()) {
    computeStatistics(priorPathTorques, pathTorques, mse, pathNmse, noResponse, variance);
    writeDataLine(files.testPriorPathNmse.stream, {&pathNmse});
  }
  for (std::ostream* os : {(std::ostream*)&std::cout, (std::ostream*)&files.report.stream}) {
    if (testNmse.N()) *os << "nMSE of the prior:" << std::endl << testNmse << std::endl;
    if (pathNmse.N()) *os << "nMSE of the prior on the held-out path:" << std::endl << pathNmse << std::endl;
  }
}

}  // namespace QV
