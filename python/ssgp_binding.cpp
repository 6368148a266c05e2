// invdyn.Ssgp: the sparse-spectrum GP learner on numpy arrays, through the
// learner interface the driver and the lwpr tool use. Settings are its tags;
// the features are drawn at the first learn, when the widths are known.
// Learning and prediction run without the interpreter lock, one call at a
// time per model.
#include <memory>

#include "python/keyword_settings.h"
#include "python/module.h"
#include "src/learner/learner.h"

namespace invdyn {

// The learner's tags and the kind of value each takes, from its tables, in their order.
static const TagKinds& ssgpTags() {
  static const TagKinds tags = [] {
    TagKinds t;
    addTags(t, QV::ssgpSettingsTable());
    addTags(t, QV::ssgpDivisorTable());
    return t;
  }();
  return tags;
}

// A model: its settings, the learner once it has dimensions, and the lock that lets
// one call at a time work on it.
struct Ssgp {
  QV::SsgpSettings settings{};
  std::unique_ptr<QV::Learner> model;
  std::mutex busy;
};

// The learner the settings make for n inputs and m outputs (0, 0: one to load a file into).
static std::unique_ptr<QV::Learner> makeSsgpLearner(const QV::SsgpSettings& settings, uint32_t n,
                                                    uint32_t m) {
  return std::make_unique<QV::SsgpLearner>(n, m, settings);
}

// A model of the settings; a length scale given as one number is an array of one.
static std::unique_ptr<Ssgp> constructSsgp(py::kwargs kwargs) {
  if (kwargs.contains("ssgp_length_scales")) {
    py::object scales = kwargs["ssgp_length_scales"];
    if (py::isinstance<py::int_>(scales) || py::isinstance<py::float_>(scales))
      kwargs["ssgp_length_scales"] = py::make_tuple(scales);
  }
  auto ssgp = std::make_unique<Ssgp>();
  Settings given = learnerSettings(kwargs, ssgpTags());
  // the settings read once now, so that what they can tell without the widths halts here
  py::gil_scoped_release unlocked;
  ssgp->settings = QV::ssgpDefaults();
  keywordSettings(ssgp->settings, QV::ssgpSettingsTable(), given);
  keywordSettings(ssgp->settings, QV::ssgpDivisorTable(), given);
  ssgp->model = makeSsgpLearner(ssgp->settings, 0, 0);
  return ssgp;
}

// Whether the model has its dimensions (its features drawn or loaded). Once it has, the
// learner stays; before, the first learn may replace it in another thread: hence the lock.
static bool hasDimensions(Ssgp& self) {
  std::lock_guard<std::mutex> lock(self.busy);
  return self.model->inputCount() > 0;
}

// A count of the learner (0 before it has dimensions), read under the lock.
template <class Count>
static uint32_t countOf(Ssgp& self, Count count) {
  std::lock_guard<std::mutex> lock(self.busy);
  return self.model->inputCount() > 0 ? count(*self.model) : 0;
}

// Learns the rows of X and Y in order; the first rows fix the widths and draw the features.
static void learn(Ssgp& self, py::handle X, py::handle Y) {
  QV::arr x, y;
  bool sized = hasDimensions(self);
  sampleRows(x, X, "X", sized ? self.model->inputCount() : 0);
  sampleRows(y, Y, "Y", sized ? self.model->outputCount() : 0);
  checkSamplePair(x, y);
  if (!x.d0()) return;
  py::gil_scoped_release unlocked;
  std::lock_guard<std::mutex> lock(self.busy);
  if (!self.model->inputCount()) self.model = makeSsgpLearner(self.settings, x.d1(), y.d1());
  self.model->learn(x, y);
}

// Predictions (and their variances) of the rows of X: rows x outputs, or outputs for one 1-D input.
static py::object predict(Ssgp& self, py::handle X, bool variance) {
  if (!hasDimensions(self))
    throw py::value_error("the sparse-spectrum model has learned nothing yet: no inputs to predict from");
  QV::Learner& m = *self.model;
  QV::arr x, y, v;
  bool single = sampleRows(x, X, "X", m.inputCount());
  {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> lock(self.busy);
    m.predict(x, y);
    if (variance) {
      // the variance of each output at each (undivided) row
      v.resize(x.d0(), m.outputCount());
      QV::arr row(x.d1());
      for (uint32_t i = 0; i < x.d0(); i++) {
        for (uint32_t j = 0; j < x.d1(); j++) row(j) = x(i, j);
        for (uint32_t o = 0; o < m.outputCount(); o++) v(i, o) = m.predictionVariance(row, o);
      }
    }
  }
  return predictionResult(y, v, single, variance);
}

// Saves the model; raises OSError when the file was not written (the previous one is kept).
static void save(Ssgp& self, const std::string& path) {
  if (!hasDimensions(self))
    throw py::value_error("the sparse-spectrum model has learned nothing yet: nothing to save");
  saveModel(*self.model, self.busy, path);
}

// A model read from a file written by save (its stored settings kept).
static std::unique_ptr<Ssgp> load(const std::string& path) {
  auto ssgp = std::make_unique<Ssgp>();
  ssgp->settings = QV::ssgpDefaults();
  py::gil_scoped_release unlocked;
  ssgp->model = makeSsgpLearner(ssgp->settings, 0, 0);
  ssgp->model->load(path.c_str(), true);
  return ssgp;
}

// The report text.
static std::string report(Ssgp& self) {
  return reportText(*self.model, self.busy);
}

// Adds the class Ssgp to the module.
void bindSsgp(py::module_& m) {
  py::class_<Ssgp> ssgp(m, "Ssgp",
                        "A sparse-spectrum GP model. Ssgp(**settings) takes the learner's tags "
                        "(ssgp_features=500, ssgp_length_scales=array, ssgp_noise=1e-4, ...); the "
                        "others keep their defaults. The features are drawn at the first learn.");
  ssgp.def(py::init(&constructSsgp));
  defineLearnerCalls(ssgp, &learn, &predict, &save, &load, &report);
  ssgp
      .def_property_readonly(
          "features", [](Ssgp& self) { return countOf(self, [](QV::Learner& l) { return l.unitCount(0); }); },
          "the number of random features (0 until the first learn draws them)")
      .def_property_readonly(
          "inputs", [](Ssgp& self) { return countOf(self, [](QV::Learner& l) { return l.inputCount(); }); })
      .def_property_readonly(
          "outputs", [](Ssgp& self) { return countOf(self, [](QV::Learner& l) { return l.outputCount(); }); });
  // the learner's tags, in the order it reads them
  ssgp.attr("settings") = tagNames(ssgpTags());
}

}  // namespace invdyn
