#include "std/parameter.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

#include "std/text.h"

namespace QV {

static std::ifstream configFile;
static bool configOpenAttempted = false;

// True when some argument after the program name equals "-" name.
bool flagOption(const char* name) {
  for (int i = 1; i < argCount; i++)
    if (argValues[i][0] == '-' && !std::strcmp(argValues[i] + 1, name)) return true;
  return false;
}

// The argument after the first "-" name that has one, or null.
const char* valueOption(const char* name) {
  for (int i = 1; i + 1 < argCount; i++)
    if (argValues[i][0] == '-' && !std::strcmp(argValues[i] + 1, name)) return argValues[i + 1];
  return nullptr;
}

// Whether the configuration file has been opened (attempted) in this run.
bool configFileOpened() { return configOpenAttempted; }

// Opens the configuration file and logs the attempt.
void openConfigFile(const char* name) {
  std::ostream& os = log("QV.log");
  os << "opening config file ";
  if (!name) name = valueOption("cfg");
  if (!name) name = "QV.cfg";
  if (configFile.is_open()) {
    configFile.close();
    os << "(old config file closed) ";
  }
  os << "'" << name << "'";
  configFile.clear();
  configFile.open(name, std::ios::in | std::ios::binary);
  configOpenAttempted = true;
  if (!configFile.good()) os << " - failed";
  os << std::endl;
}

// Scans the configuration file with a window of L + 1 characters for the tag
// followed by a blank, tab, ':' or '='; the first such place wins.
std::istream* findInConfigFile(const char* tag) {
  configFile.clear();
  configFile.seekg(0, std::ios::beg);
  if (!configFile.good()) return nullptr;
  size_t L = std::strlen(tag);
  std::string window(L + 1, '\0');
  bool found = false;
  while (configFile.good()) {
    // shift left by one and read into the last place
    window.erase(0, 1);
    int c = configFile.get();
    if (c == std::char_traits<char>::eof()) break;
    window.push_back((char)c);
    if (c == ' ' || c == '\t' || c == ':' || c == '=') {
      window[L] = '\0';
      if (!std::memcmp(window.data(), tag, L)) {
        found = true;
        break;
      }
      window[L] = ':';
    }
  }
  if (!found) return nullptr;
  skip(configFile, " :=\n\r\t");
  return &configFile;
}

// Writes the start of a parameter's log line and flushes it.
void logParameterStart(const char* tag) {
  std::ostream& os = log("QV.log");
  os << std::setw(20) << tag << " = ";
  os.width(5);
  os.flush();
}

// Whether an integer just read stands alone: not the start of "2.5e3" or "3x".
static bool integerEnds(std::istream& is) {
  int c = is.peek();
  return c == std::char_traits<char>::eof() || std::isspace(c) || c == ']' || c == ';';
}

bool readParameterValue(std::istream& is, double& x) { return (bool)(is >> x); }
bool readParameterValue(std::istream& is, unsigned int& x) {
  // an unsigned 32-bit count: a negative or too large number is a read error
  long long v;
  if (!(is >> v) || !integerEnds(is)) return false;
  if (v < 0 || v > 4294967295LL) return false;
  x = (unsigned int)v;
  return true;
}
bool readParameterValue(std::istream& is, long& x) {
  // a signed 32-bit long
  long long v;
  if (!(is >> v) || !integerEnds(is)) return false;
  if (v < -2147483648LL || v > 2147483647LL) return false;
  x = (long)v;
  return true;
}
bool readParameterValue(std::istream& is, int& x) { return (is >> x) && integerEnds(is); }
bool readParameterValue(std::istream& is, bool& x) {
  int v;
  if (!(is >> v) || !integerEnds(is) || (v != 0 && v != 1)) return false;
  x = v;
  return true;
}
bool readParameterValue(std::istream& is, std::string& x) { return (bool)(is >> x); }
bool readParameterValue(std::istream& is, Array<double>& x) {
  read(is, x);
  return !is.fail();
}

static std::vector<std::string> tagsRead;

// Records the tag of a parameter that is being read.
void noteSettingRead(const char* tag) {
  if (std::find(tagsRead.begin(), tagsRead.end(), tag) == tagsRead.end()) tagsRead.push_back(tag);
}

// The tags read so far.
const std::vector<std::string>& settingsRead() { return tagsRead; }

// Levenshtein distance: the fewest insertions, deletions and substitutions from a to b.
static size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) row[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The known tag nearest to word; the first of equally near ones.
std::string nearestTag(const std::string& word, const std::vector<std::string>& known) {
  std::string best;
  size_t bestDistance = (size_t)-1;
  for (const std::string& k : known) {
    size_t d = editDistance(word, k);
    if (d < bestDistance) {
      bestDistance = d;
      best = k;
    }
  }
  return best;
}

// Whether text is a number such as -1 or -0.5 (a value, not an option).
static bool isNumber(const char* text) {
  char* end;
  std::strtod(text, &end);
  return end != text && *end == 0;
}

// The options of the library start-up, known to every program.
static const char* const startupOptions[] = {"cfg", "log", "nolog"};

// Checks the command line's tags and the configuration file's keys against the known ones.
void checkSettingNames(const std::vector<std::string>& alsoKnown, bool wordsAllowed) {
  std::vector<std::string> known = tagsRead;
  known.insert(known.end(), alsoKnown.begin(), alsoKnown.end());
  known.insert(known.end(), std::begin(startupOptions), std::end(startupOptions));
  auto isKnown = [&](const std::string& tag) {
    return std::find(known.begin(), known.end(), tag) != known.end();
  };

  // 1. the command line: "-tag value" pairs and -nolog
  for (int i = 1; i < argCount; i++) {
    const char* a = argValues[i];
    if (!std::strcmp(a, "-nolog")) continue;
    if (a[0] == '-' && a[1] && !isNumber(a)) {
      std::string tag = a + 1;
      if (!isKnown(tag))
        QV_USAGE_HALT("unknown setting `" << a << "' (did you mean `-" << nearestTag(tag, known)
                                          << "'?)");
      i++;  // its value
      continue;
    }
    if (!wordsAllowed)
      QV_USAGE_HALT("unexpected argument `" << a << "': settings are given as `-tag value'");
  }

  // 2. the configuration file: the first word of every line that starts with a letter
  const char* name = valueOption("cfg");
  if (!name) name = "QV.cfg";
  std::ifstream file(name);
  std::string line;
  for (int number = 1; std::getline(file, line); number++) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || !std::isalpha((unsigned char)line[start])) continue;
    size_t end = start;
    while (end < line.size() && (std::isalnum((unsigned char)line[end]) || line[end] == '_')) end++;
    if (end < line.size() && !std::strchr(" \t:=\r", line[end])) continue;  // not a key
    std::string key = line.substr(start, end - start);
    if (!isKnown(key))
      std::cerr << "WARNING: config file `" << name << "', line " << number << ": key `" << key
                << "' is no setting (did you mean `" << nearestTag(key, known) << "'?)" << std::endl;
  }
}

static std::string jointCountOwner = "the robot";

// What the per-joint settings are counted against.
void describeJointCount(const std::string& owner) { jointCountOwner = owner; }

// Stops unless the per-joint setting has n values.
void requirePerJoint(const Array<double>& values, const char* tag, uint32_t n) {
  if (values.N() != n)
    QV_USAGE_HALT("setting `" << tag << "' has " << values.N() << " values; " << jointCountOwner
                              << " has " << n << " joint coordinates");
}

}  // namespace QV
