// Python settings as the parameter system reads them: each value becomes the
// text of a "-tag value" option of a command line that the module installs
// while a learner is constructed or a run goes on.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "python/module.h"
#include "std/log.h"
#include "std/parameter.h"

namespace invdyn {

// Raises ValueError with the message "setting `tag' " followed by what.
[[noreturn]] static void badValue(const std::string& tag, const std::string& what) {
  throw py::value_error("setting `" + tag + "' " + what);
}

// A text of 17 significant digits, which reads back as the same double.
static std::string realText(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

// The tagged array text "<d:e0,e1,e2 x0 x1 ...>" that the array reader takes.
static std::string arrayText(const std::string& tag, py::handle value) {
  py::array_t<double, py::array::c_style | py::array::forcecast> a;
  try {
    a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(value);
  } catch (py::error_already_set&) {
  }
  if (!a || a.ndim() < 1 || a.ndim() > 3) badValue(tag, "needs an array of 1 to 3 dimensions");
  std::ostringstream os;
  os << "<" << a.ndim() << ":";
  for (py::ssize_t d = 0; d < a.ndim(); d++) os << (d ? "," : "") << a.shape(d);
  const double* p = a.data();
  for (py::ssize_t i = 0; i < a.size(); i++) {
    if (!std::isfinite(p[i])) badValue(tag, "needs finite numbers");
    os << " " << realText(p[i]);
  }
  os << ">";
  return os.str();
}

// The text of a Python value for a setting of the given kind.
std::string settingText(const std::string& tag, py::handle given, SettingKind kind) {
  // a numpy scalar or 0-d array stands for its Python number or boolean
  py::object value = py::reinterpret_borrow<py::object>(given);
  if (py::hasattr(value, "ndim") && py::hasattr(value, "item") && value.attr("ndim").cast<int>() == 0)
    value = value.attr("item")();
  // booleans (before integers: a Python bool is an int)
  if (py::isinstance<py::bool_>(value)) {
    if (kind == SettingKind::text || kind == SettingKind::array)
      badValue(tag, "does not take a boolean");
    return value.cast<bool>() ? "1" : "0";
  }
  // integers
  if (py::isinstance<py::int_>(value)) {
    if (kind == SettingKind::text || kind == SettingKind::array)
      badValue(tag, "does not take a number");
    long long v;
    try {
      v = value.cast<long long>();
    } catch (py::cast_error&) {
      badValue(tag, "takes no number this large");
    }
    if (kind == SettingKind::flag && v != 0 && v != 1) badValue(tag, "is a flag: 0, 1, False or True");
    return std::to_string(v);
  }
  // real numbers
  if (py::isinstance<py::float_>(value)) {
    double x = value.cast<double>();
    if (kind == SettingKind::text || kind == SettingKind::array || kind == SettingKind::flag)
      badValue(tag, "does not take a real number");
    if (!std::isfinite(x)) badValue(tag, "needs a finite number");
    if (kind == SettingKind::integer) {
      if (x != std::floor(x) || std::fabs(x) > 2147483647.0) badValue(tag, "needs a whole number");
      return std::to_string((long long)x);
    }
    return realText(x);
  }
  // texts: one word, as the parameter reader takes it
  if (py::isinstance<py::str>(value)) {
    std::string text = value.cast<std::string>();
    if (kind != SettingKind::text && kind != SettingKind::any) badValue(tag, "does not take a text");
    if (kind == SettingKind::text &&
        (text.empty() || text.find_first_of(" \t\n\r") != std::string::npos))
      badValue(tag, "needs one word without blanks");
    return text;
  }
  // arrays
  if (kind != SettingKind::array && kind != SettingKind::any) badValue(tag, "does not take an array");
  return arrayText(tag, value);
}

// A learner's settings from Python keywords, checked against its tags.
Settings learnerSettings(const py::kwargs& kwargs, const TagKinds& tags) {
  std::vector<std::string> known;
  for (const auto& t : tags) known.push_back(t.first);
  Settings settings;
  bool normGiven = false, useNormGiven = false;
  for (const auto& item : kwargs) {
    std::string tag = item.first.cast<std::string>();
    auto t = std::find_if(tags.begin(), tags.end(), [&](const auto& k) { return k.first == tag; });
    if (t == tags.end())
      throw py::value_error("unknown setting `" + tag + "'; the nearest setting is `" +
                            QV::nearestTag(tag, known) + "'");
    settings.push_back({tag, settingText(tag, item.second, t->second)});
    normGiven |= tag == "norm";
    useNormGiven |= tag == "useNorm";
  }
  // divisors given in Python are meant to be used
  if (normGiven && !useNormGiven) settings.push_back({"useNorm", "1"});
  return settings;
}

// The tags as a Python tuple.
py::tuple tagNames(const TagKinds& tags) {
  py::tuple names(tags.size());
  for (size_t i = 0; i < tags.size(); i++) names[i] = tags[i].first;
  return names;
}

// The lock of the process-wide settings, the working directory and the run.
std::mutex& settingsLock() {
  static std::mutex lock;
  return lock;
}

// Installs "invdyn -nolog -tag value ..." and the named configuration file (none: no file).
SettingsCommandLine::SettingsCommandLine(const Settings& settings, const char* configFile)
    : savedCount(QV::argCount), savedValues(QV::argValues) {
  words = {"invdyn", "-nolog"};
  for (const auto& s : settings) {
    words.push_back("-" + s.first);
    words.push_back(s.second);
  }
  for (std::string& w : words) pointers.push_back(&w[0]);
  pointers.push_back(nullptr);
  QV::argCount = count();
  QV::argValues = values();
  // an empty name opens nothing: every lookup goes on to the default
  QV::openConfigFile(configFile ? configFile : "");
}

// Puts the previous command line back and closes the configuration file.
SettingsCommandLine::~SettingsCommandLine() {
  QV::argCount = savedCount;
  QV::argValues = savedValues;
  QV::openConfigFile("");
}

// Enters folder, keeping the current working directory.
WorkingDirectory::WorkingDirectory(const std::string& folder, const char* what) {
  char* here = getcwd(nullptr, 0);
  if (here) previous = here;
  std::free(here);
  if (previous.empty() || chdir(folder.c_str()))
    throw py::value_error(std::string("could not enter the ") + what + " `" + folder + "'");
}

// Goes back to the kept working directory.
WorkingDirectory::~WorkingDirectory() {
  if (chdir(previous.c_str())) std::perror(previous.c_str());
}

}  // namespace invdyn
