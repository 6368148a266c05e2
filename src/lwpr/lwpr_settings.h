// The settings of an LWPR model as one plain struct, and its table: tag, default,
// meaning and rules of every member, in the order a run reads and logs them.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>

#include "array/array.h"
#include "array/array_math.h"
#include "src/lwpr/lwpr_pool.h"
#include "src/std/setting_table.h"

struct LwprSettings {
  int verbosity;
  double w_gen, w_prune, cut_off;
  bool updateD, add_proj, useNorm;
  QV::arr initD;
  double init_lambda, tau_lambda, final_lambda;
  double add_threshold;
  bool meta;
  double meta_rate;
  int R;
  double alpha, gamma;
  bool blend;
  QV::arr norm;          // with useNorm only
  int threads;
  std::string metric_rule;
  // not a setting: whoever reads the struct marks an initD that is the built-in default
  // (it serves one to three outputs), for the messages of fitting it to a robot
  bool initDFromDefault = false;
};

// The input divisors a learner may read (`useNorm', then `norm' when it is set), for any
// settings struct with the members useNorm and norm.
template <class S>
auto useNormSetting() {
  return QV::setting(&S::useNorm, "useNorm", false, "read the input divisors from norm");
}
template <class S>
auto normSetting() {
  return QV::required(&S::norm, "norm", "input divisors, one per model input; read only with useNorm")
      .onlyWhen(+[](const S& s) { return s.useNorm; });
}

// The default initial metric: three slices (outputs) of 1 x 1, each 0.1.
inline QV::arr lwprDefaultInitD() {
  QV::arr d(3, 1, 1);
  d = 0.1;
  return d;
}

// Forgetting factors lie in (0, 1].
inline bool lwprFactor(const double& x) { return x > 0 && x <= 1; }

// The five settings a model loaded to learn on takes from the current settings instead
// of its file: the creation and pruning thresholds, the cut-off and the two adaptations.
inline const auto& lwprLearningTable() {
  using S = LwprSettings;
  using QV::setting;
  static const auto table = std::make_tuple(
      setting(&S::w_gen, "w_gen", 0.2, "a receptive field is created when no activation exceeds this"),
      setting(&S::w_prune, "w_prune", 0.9, "of two receptive fields both activated above this, one is pruned"),
      setting(&S::cut_off, "cut_off", 0.0, "minimum activation to take part in a prediction"),
      setting(&S::updateD, "updateD", true, "adapt the distance metrics"),
      setting(&S::add_proj, "add_proj", true, "allow new projections"));
  return table;
}

// Every setting of the model, in the order they are read.
inline const auto& lwprSettingsTable() {
  using S = LwprSettings;
  using QV::setting;
  static const auto table = std::tuple_cat(
      std::make_tuple(setting(&S::verbosity, "verbosity", 1, "print the model's progress messages")),
      lwprLearningTable(),
      std::make_tuple(
          useNormSetting<S>(),
          setting(&S::initD, "initD", lwprDefaultInitD(),
                  "initial distance metric, one slice per output (the default serves 1 to 3; extra "
                  "slices: the first are used)")
              .shownAs("3×1×1 of 0.1")
              .typedAs("array (3-D)"),
          setting(&S::init_lambda, "init_lambda", 0.999, "forgetting factor at the start, in (0, 1]")
              .rule(lwprFactor, "must lie in (0, 1]"),
          setting(&S::tau_lambda, "tau_lambda", 0.99999, "annealing rate of the forgetting factor, in (0, 1]")
              .rule(lwprFactor, "must lie in (0, 1]"),
          setting(&S::final_lambda, "final_lambda", 0.9999, "final forgetting factor, in (0, 1]")
              .rule(lwprFactor, "must lie in (0, 1]"),
          setting(&S::add_threshold, "add_threshold", 0.5, "residual ratio below which a projection is added"),
          setting(&S::meta, "meta", true, "meta-learn the learning rates"),
          setting(&S::meta_rate, "meta_rate", 0.5, "meta learning rate"),
          // the metric update compares the last two projections: at least two
          setting(&S::R, "R", 2,
                  "projections of a new receptive field: 2 to the number of inputs; 500 fields per "
                  "output must fit in half the memory")
              .rule(+[](const int& r) { return r >= 2; }, "must be at least 2"),
          setting(&S::alpha, "alpha", 0.01, "initial learning rate of the metric"),
          setting(&S::gamma, "gamma", 1e-6, "penalty on large metrics"),
          setting(&S::blend, "blend", true, "1: blend the trustworthy receptive fields; 0: winner takes all"),
          normSetting<S>(),
          // by default every processor this process may run on (at most one thread per output)
          QV::computedSetting(&S::threads, "threads", +[]() { return (int)OutputPool::defaultThreads(); },
                              "usable processors",
                              "threads that learn and predict the outputs side by side (at most one per output)"),
          setting(&S::metric_rule, "metric_rule", "literal",
                  "literal: the metric step's learning rates, meta trace and curvature as matrix "
                  "products; elementwise: entry by entry (the published rule, O(n^2))")
              .rule(+[](const std::string& r) { return r == "literal" || r == "elementwise"; },
                    "must be literal or elementwise")));
  return table;
}

// The model's settings at their defaults (norm empty).
inline LwprSettings lwprDefaults() {
  LwprSettings s = QV::defaultSettings<LwprSettings>(lwprSettingsTable());
  s.initDFromDefault = true;
  return s;
}
