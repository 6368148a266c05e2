// invdyn.Lwpr: the LWPR learner on numpy arrays. Settings are the learner's own
// tags; learning and prediction run without the interpreter lock, one call at a
// time per model.
#include <algorithm>
#include <cmath>
#include <memory>

#include "python/keyword_settings.h"
#include "python/module.h"
#include "src/lwpr/lwpr.h"

namespace invdyn {

// The learner's tags and the kind of value each takes, from its table, in its order.
static const TagKinds& lwprTags() {
  static const TagKinds tags = [] {
    TagKinds t;
    addTags(t, lwprSettingsTable());
    return t;
  }();
  return tags;
}

// A model with the lock that lets one call at a time work on it.
struct Lwpr {
  std::unique_ptr<LwprModel> model;
  std::mutex busy;
};

// A model of the settings given (every other at its default).
static std::unique_ptr<Lwpr> constructLwpr(const Settings& given) {
  auto lwpr = std::make_unique<Lwpr>();
  py::gil_scoped_release unlocked;
  LwprSettings settings = lwprDefaults();
  keywordSettings(settings, lwprSettingsTable(), given);
  settings.initDFromDefault = std::none_of(given.begin(), given.end(),
                                           [](const auto& g) { return g.first == "initD"; });
  lwpr->model = std::make_unique<LwprModel>(settings);
  return lwpr;
}

// Learns the rows of X and Y in order.
static void learn(Lwpr& self, py::handle X, py::handle Y) {
  LwprModel& m = *self.model;
  QV::arr x, y;
  sampleRows(x, X, "X", m.dimensionsSet ? m.inDim : 0);
  sampleRows(y, Y, "Y", m.dimensionsSet ? m.outDim : 0);
  checkSamplePair(x, y);
  if (!x.d0()) return;
  py::gil_scoped_release unlocked;
  std::lock_guard<std::mutex> lock(self.busy);
  m.learn(x, y);
}

// Predictions (and their variances) of the rows of X: rows x outputs, or outputs for one 1-D input.
static py::object predict(Lwpr& self, py::handle X, bool variance) {
  LwprModel& m = *self.model;
  QV::arr x, y, v;
  bool single = sampleRows(x, X, "X", m.dimensionsSet ? m.inDim : 0);
  {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> lock(self.busy);
    m.predict(x, y);
    if (variance) {
      // the variance of each output at each normalised row
      v.resize(x.d0(), m.outDim);
      QV::arr row(x.d1());
      for (uint32_t i = 0; i < x.d0(); i++) {
        for (uint32_t j = 0; j < x.d1(); j++) row(j) = x(i, j);
        const QV::arr& xn = m.normalizeInput(row);
        for (uint32_t o = 0; o < m.outDim; o++) v(i, o) = m.predictionVariance(xn, o);
      }
    }
  }
  return predictionResult(y, v, single, variance);
}

// Saves the model; raises OSError when the file was not written (the previous one is kept).
// With verbosity 0 the save's message stays off standard output.
static void save(Lwpr& self, const std::string& path) {
  QuietStandardOutput silence(self.model->verbosity == 0);
  saveModel(*self.model, self.busy, path);
}

// A model read from a file written by save (its stored settings kept).
static std::unique_ptr<Lwpr> load(const std::string& path) {
  std::unique_ptr<Lwpr> lwpr = constructLwpr({});
  py::gil_scoped_release unlocked;
  lwpr->model->load(path.c_str(), true);
  return lwpr;
}

// The report text.
static std::string report(Lwpr& self) {
  return reportText(*self.model, self.busy);
}

// Receptive fields per output.
static py::list receptiveFields(Lwpr& self) {
  std::lock_guard<std::mutex> lock(self.busy);
  py::list counts;
  for (uint32_t o = 0; o < self.model->outDim; o++) counts.append(self.model->rfCount(o));
  return counts;
}

// Replaces the input divisors (an empty array: none).
static void setNormalization(Lwpr& self, py::handle value) {
  QV::arr a;
  toArray(a, value, "normalization");
  if (a.nd() != 1) throw py::value_error("normalization must be a 1-D array");
  LwprModel& m = *self.model;
  if (a.N() && m.dimensionsSet && a.N() != m.inDim)
    throw py::value_error("normalization has " + std::to_string(a.N()) +
                          " divisors, but the model has " + std::to_string(m.inDim) + " inputs");
  for (uint32_t i = 0; i < a.N(); i++)
    if (!(a(i) != 0 && std::isfinite(a(i))))
      throw py::value_error("normalization needs finite divisors other than 0");
  std::lock_guard<std::mutex> lock(self.busy);
  m.normalization = a;
}

// Adds the class Lwpr to the module.
void bindLwpr(py::module_& m) {
  py::class_<Lwpr> lwpr(m, "Lwpr",
                   "An LWPR model. Lwpr(**settings) takes the learner's tags (w_gen=0.3, "
                   "initD=array, ...); the others keep their defaults.");
  lwpr.def(py::init([](py::kwargs kwargs) { return constructLwpr(learnerSettings(kwargs, lwprTags())); }));
  defineLearnerCalls(lwpr, &learn, &predict, &save, &load, &report);
  lwpr
      .def_property_readonly("receptive_fields", &receptiveFields, "receptive fields per output")
      .def_property_readonly("inputs", [](Lwpr& self) { return self.model->inDim; })
      .def_property_readonly("outputs", [](Lwpr& self) { return self.model->outDim; })
      .def_property(
          "normalization", [](Lwpr& self) { return toNumpy(self.model->normalization); },
          &setNormalization, "the input divisors (empty: none)")
      .def_property(
          "verbosity", [](Lwpr& self) { return self.model->verbosity; },
          [](Lwpr& self, int v) { self.model->verbosity = v; },
          "non-zero: progress messages on standard output");
  // the learner's tags, in the order it reads them
  lwpr.attr("settings") = tagNames(lwprTags());
}

}  // namespace invdyn
