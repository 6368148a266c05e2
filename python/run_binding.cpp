// invdyn.run: the whole experiment of a folder, headless, in this process, in a
// fresh copy of the folder unless asked to run in place; the result holds the
// run folder, the evaluation reports per iteration and the data files as arrays.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "python/module.h"

namespace invdyn {

// The data files that hold rows of numbers of a run folder without run.json (an older
// program's); a folder with one names them there.
static const char* const dataFiles[] = {
    "movement_data", "train_inputs", "train_targets", "test_inputs",  "test_targets",
    "test_predictions", "test_mse",   "test_nmse",     "test_true_nmse", "test_path_nmse",
    "test_prior_nmse", "test_prior_path_nmse", "gains", "commanded_accelerations"};

// Whether a file exists.
static bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Whether a model file is the sparse-spectrum GP's (its first word the header of that format).
static bool isSsgpFile(const std::string& path) {
  std::ifstream is(path);
  std::string word;
  return is >> word && word == "SparseSpectrumGp";
}

// The numbers of an array's line in a report, tagged ("<1:3 a b c>") or raw ("a b c").
static py::list numbersOfLine(const std::string& line) {
  std::string text = line;
  if (!text.empty() && text[0] == '<') {
    size_t tagEnd = text.find_first_of(" >");
    text = tagEnd == std::string::npos ? "" : text.substr(tagEnd);
    size_t close = text.rfind('>');
    if (close != std::string::npos) text.erase(close);
  }
  py::list numbers;
  std::istringstream is(text);
  double x;
  while (is >> x) numbers.append(x);
  return numbers;
}

// The evaluation reports, one dictionary per iteration: iteration, mse, variance,
// nmse, no_response (per output) and receptive_fields (per output: the learner's units,
// the feature count of a sparse-spectrum GP).
static py::list parseReports(const std::string& path) {
  static const std::pair<const char*, const char*> blocks[] = {
      {"MSE of inverse model:", "mse"},
      {"var of data for inverse model:", "variance"},
      {"nMSE of inverse model:", "nmse"},
      {"no response of inverse model:", "no_response"},
      {"nMSE on the held-out path:", "path_nmse"},
      {"nMSE of the prior:", "prior_nmse"},
      {"nMSE of the prior on the held-out path:", "prior_path_nmse"}};
  const std::string fieldsLabel = "Inverse model rfs for output ", iterationLabel = "End of iteration ";
  py::list reports;
  py::dict current;
  std::ifstream is(path);
  std::string line;
  while (std::getline(is, line)) {
    if (line.compare(0, iterationLabel.size(), iterationLabel) == 0) {
      current = py::dict();
      current["iteration"] = std::atol(line.c_str() + iterationLabel.size());
      current["receptive_fields"] = py::list();
      reports.append(current);
      continue;
    }
    if (!reports.size()) continue;
    for (const auto& b : blocks)
      if (line == b.first && std::getline(is, line)) current[b.second] = numbersOfLine(line);
    if (line.compare(0, fieldsLabel.size(), fieldsLabel) == 0) {
      size_t colon = line.find(": ", fieldsLabel.size());
      if (colon != std::string::npos)
        current["receptive_fields"].cast<py::list>().append(std::atol(line.c_str() + colon + 2));
    }
  }
  // the per-output values as arrays
  py::module_ numpy = py::module_::import("numpy");
  for (py::handle r : reports)
    for (const char* key : {"mse", "variance", "nmse", "no_response", "path_nmse", "prior_nmse", "prior_path_nmse"})
      if (r.cast<py::dict>().contains(key)) r[key] = numpy.attr("array")(r[key], "float64");
  return reports;
}

// A fresh folder holding a copy of the folder's files: invdyn-run-<name>-XXXXXXXX in
// the temporary folder ($TMPDIR, else /tmp). A folder that is not one raises ValueError.
static std::string freshCopy(const std::string& folder) {
  py::module_ os = py::module_::import("os");
  if (!os.attr("path").attr("isdir")(folder).cast<bool>())
    throw py::value_error("could not enter the run folder `" + folder + "'");
  std::string name = os.attr("path").attr("basename")(
                            os.attr("path").attr("normpath")(os.attr("path").attr("abspath")(folder)))
                         .cast<std::string>();
  py::object fresh = py::module_::import("tempfile").attr("mkdtemp")(
      py::arg("prefix") = "invdyn-run-" + name + "-");
  // links are followed: a relative link would point elsewhere from the copy
  py::module_::import("shutil").attr("copytree")(folder, fresh, py::arg("dirs_exist_ok") = true);
  return fresh.cast<std::string>();
}

// Raises the exception type (with the message, if any) carrying the run's folder as `folder'.
[[noreturn]] static void raiseForFolder(py::object type, const std::string& message,
                                        const std::string& folder) {
  py::object error = message.empty() ? type() : type(message);
  error.attr("folder") = folder;
  PyErr_SetObject(type.ptr(), error.ptr());
  throw py::error_already_set();
}

// The folder's run.json read by Python's json module, or None when it has none.
static py::object readManifest(const std::string& path) {
  if (!exists(path)) return py::none();
  py::object file = py::module_::import("builtins").attr("open")(path);
  py::object manifest = py::module_::import("json").attr("load")(file);
  file.attr("close")();
  return manifest;
}

// The names of the data files of a run folder that hold rows of numbers: those with columns
// in its manifest, else the fixed list.
static std::vector<std::string> dataFileNames(const py::object& manifest) {
  std::vector<std::string> names;
  if (manifest.is_none()) {
    for (const char* name : dataFiles) names.push_back(name);
    return names;
  }
  for (py::handle file : manifest["files"])
    if (!file["columns"].is_none()) names.push_back(file["name"].cast<std::string>());
  return names;
}

// Runs the experiment of folder (in a fresh copy of it unless inPlace) with the
// settings; returns the result object.
static py::object run(const std::string& given, bool inPlace, py::kwargs kwargs) {
  // settings: headless unless asked otherwise; the configuration file of the folder;
  // verbosity 0 also keeps the run's own lines off standard output
  Settings settings;
  std::string configFile = "QV.cfg";
  bool guiGiven = false, quiet = false;
  for (const auto& item : kwargs) {
    std::string tag = item.first.cast<std::string>();
    settings.push_back({tag, settingText(tag, item.second, SettingKind::any)});
    if (tag == "cfg") configFile = settings.back().second;
    guiGiven |= tag == "gui";
    if (tag == "verbosity") quiet = std::atof(settings.back().second.c_str()) == 0;
  }
  if (!guiGiven) settings.push_back({"gui", "0"});
  std::string folder = inPlace ? given : freshCopy(given);

  // the run, without the interpreter lock: start-up, the steps, the end of run (which
  // puts the interpreter's signal handlers back, as does a halt's unwinding of the run)
  int status = 0;
  try {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> lock(settingsLock());
    QuietStandardOutput silence(quiet);
    WorkingDirectory inFolder(folder, "run folder");
    SettingsCommandLine commandLine(settings, configFile.c_str());
    QV::Run experiment;
    if (experiment.startUp(commandLine.count(), commandLine.values()))
      while (experiment.step()) {
      }
    status = experiment.end();
    std::cout.flush();
  } catch (const HaltError& halt) {
    raiseForFolder(py::module_::import("invdyn").attr("Halt"), halt.what(), folder);
  }
  if (status == 128 + SIGINT) raiseForFolder(py::reinterpret_borrow<py::object>(PyExc_KeyboardInterrupt), "", folder);

  // the result: status, manifest, reports, data files, model
  py::module_ types = py::module_::import("types");
  py::object result = types.attr("SimpleNamespace")();
  std::string prefix = folder + "/";
  result.attr("folder") = folder;
  result.attr("status") = status;
  py::object manifest = readManifest(prefix + "run.json");
  result.attr("manifest") = manifest;
  py::dict files;
  for (const std::string& name : dataFileNames(manifest))
    if (exists(prefix + name)) files[name.c_str()] = readDataFile(prefix + name);
  result.attr("files") = files;
  for (auto item : files) result.attr(item.first) = item.second;
  std::ifstream reportFile(prefix + "report");
  std::ostringstream reportText;
  reportText << reportFile.rdbuf();
  result.attr("report") = reportText.str();
  result.attr("reports") = parseReports(prefix + "report");
  std::string modelFile = prefix + "inverse_model";
  py::object learner = py::module_::import("invdyn").attr(isSsgpFile(modelFile) ? "Ssgp" : "Lwpr");
  result.attr("model") = exists(modelFile) ? learner.attr("load")(modelFile) : py::none();
  result.attr("inverse_model") = result.attr("model");
  return result;
}

// Adds the function run to the module.
void bindRun(py::module_& m) {
  m.def("run", &run, py::arg("folder"), py::kw_only(), py::arg("in_place") = false,
        "runs the experiment of folder (its QV.cfg, headless unless gui is given) with the "
        "settings as tags (simulation_length=4000, gains_p=[30, 30, 20], ...) in a fresh copy "
        "of the folder (invdyn-run-<name>-XXXXXXXX in the temporary folder), or in folder "
        "itself with in_place=True; returns the run folder, the status, the manifest (run.json "
        "as a dictionary), the evaluation reports per iteration, the data files as arrays and "
        "the model");
}

}  // namespace invdyn
