// The Python module invdyn: the learners (Lwpr, Ssgp), the simulated arm alone (Arm)
// and the whole experiment (run), on numpy arrays. Shared pieces of its files:
// the exception a halt becomes, the command line built from Python settings,
// and the conversions between numpy arrays and QV arrays.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "array/array_math.h"

namespace invdyn {

namespace py = pybind11;

// A halt of the libraries while the module runs them: what the check frame
// printed between " --- " and " --- ". Python sees it as invdyn.Halt.
struct HaltError : std::runtime_error {
  explicit HaltError(const std::string& message) : std::runtime_error(message) {}
};

// Settings as the parameter system reads them: tag and value text, in order.
using Settings = std::vector<std::pair<std::string, std::string>>;

// The kind of value a setting takes, for checking Python values before they become text.
enum class SettingKind { integer, real, flag, array, text, any };

// The text of a Python value for a setting of the given kind (numbers, booleans,
// strings, array-likes); raises ValueError naming the tag when it does not fit.
std::string settingText(const std::string& tag, py::handle value, SettingKind kind);

// A learner's tags and the kind of value each takes.
using TagKinds = std::vector<std::pair<std::string, SettingKind>>;

// A learner's settings from Python keywords: unknown tags raise ValueError naming the
// nearest of tags; `norm' given without `useNorm' switches the divisors on.
Settings learnerSettings(const py::kwargs& kwargs, const TagKinds& tags);

// The tags as a Python tuple, in their order.
py::tuple tagNames(const TagKinds& tags);

// The process-wide command line and configuration file while Python settings are
// in force: "invdyn -nolog -tag value ...", no configuration file unless one is
// named. The previous command line is back when the object ends. The caller holds
// settingsLock(), since the command line is shared by every thread.
class SettingsCommandLine {
 public:
  SettingsCommandLine(const Settings& settings, const char* configFile = nullptr);
  ~SettingsCommandLine();
  SettingsCommandLine(const SettingsCommandLine&) = delete;
  SettingsCommandLine& operator=(const SettingsCommandLine&) = delete;
  int count() const { return (int)pointers.size() - 1; }
  char** values() { return pointers.data(); }

 private:
  std::vector<std::string> words;
  std::vector<char*> pointers;
  int savedCount;
  char** savedValues;
};

// The lock of the process-wide settings, the working directory and the run.
std::mutex& settingsLock();

// A folder as the process's working directory while the object lives (the program
// names its files relative to it); the caller holds settingsLock().
class WorkingDirectory {
 public:
  // Enters folder; raises ValueError naming it as what when it cannot.
  WorkingDirectory(const std::string& folder, const char* what);
  // Goes back to the previous working directory.
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::string previous;
};

// This thread's writes to std::cout dropped while the object lives, if quiet (a model
// or a run with verbosity 0 prints nothing); nested objects keep the outer silence.
class QuietStandardOutput {
 public:
  explicit QuietStandardOutput(bool quiet);
  ~QuietStandardOutput();
  QuietStandardOutput(const QuietStandardOutput&) = delete;
  QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

 private:
  bool previous;
};

// Puts the buffer that lets threads be silenced under std::cout (once, at import).
void installQuietableOutput();

// A C-contiguous copy of a 1-D or 2-D numpy array (or array-like) of doubles.
void toArray(QV::arr& a, py::handle value, const char* what);

// A fresh numpy array holding a copy of a (any number of dimensions up to 3).
py::array_t<double> toNumpy(const QV::arr& a);

// The rows of a sample array X (one 1-D sample becomes one row; true then), checked to
// have width columns unless width is 0; a value that is NaN, infinite or beyond 1e150 in
// magnitude raises ValueError naming it.
bool sampleRows(QV::arr& x, py::handle X, const char* name, uint32_t width);

// The checks of learn's X and Y against each other: as many rows, at least one column.
void checkSamplePair(const QV::arr& x, const QV::arr& y);

// What predict returns: the predictions (and with variance their variances) as arrays,
// the first row alone for a single 1-D input.
py::object predictionResult(const QV::arr& y, const QV::arr& v, bool single, bool variance);

// Raises OSError: the model file at path was not written.
[[noreturn]] void notWritten(const std::string& path);

// Saves model (LWPR's or a learner) without the interpreter lock, holding busy; raises
// OSError when the file was not written (the previous one is kept).
template <class Model>
void saveModel(Model& model, std::mutex& busy, const std::string& path) {
  bool written;
  {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> lock(busy);
    written = model.save(path.c_str());
  }
  if (!written) notWritten(path);
}

// The report text of model (LWPR's or a learner), holding busy.
template <class Model>
std::string reportText(Model& model, std::mutex& busy) {
  std::lock_guard<std::mutex> lock(busy);
  std::ostringstream os;
  model.report(os);
  return os.str();
}

// Adds the calls that Lwpr and Ssgp share, with their texts: learn, predict, save, load, report.
template <class Model, class Learn, class Predict, class Save, class Load, class Report>
void defineLearnerCalls(py::class_<Model>& c, Learn learn, Predict predict, Save save, Load load,
                        Report report) {
  c.def("learn", learn, py::arg("X"), py::arg("Y"),
        "learns the rows of X (samples x inputs) and Y (samples x outputs) in order")
      .def("predict", predict, py::arg("X"), py::arg("variance") = false,
           "predictions of the rows of X (rows x outputs); with variance=True also their variances")
      .def("save", save, py::arg("path"), "writes the model file")
      .def_static("load", load, py::arg("path"), "reads a model file written by save")
      .def("report", report, "the report text");
}

// The rows of a data file of numbers (one row per non-empty line) as a 2-D numpy
// array; a file without rows gives an array of 0 rows.
py::array_t<double> readDataFile(const std::string& path);

// Add Lwpr, Ssgp, Arm and run to the module (one binding file each).
void bindLwpr(py::module_& m);
void bindSsgp(py::module_& m);
void bindArm(py::module_& m);
void bindRun(py::module_& m);

}  // namespace invdyn
