#include "std/parameter.h"

#include <cstring>
#include <fstream>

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

bool readParameterValue(std::istream& is, double& x) { return (bool)(is >> x); }
bool readParameterValue(std::istream& is, unsigned int& x) {
  // an unsigned 32-bit count: a negative or too large number is a read error
  long long v;
  if (!(is >> v)) return false;
  if (v < 0 || v > 4294967295LL) return false;
  x = (unsigned int)v;
  return true;
}
bool readParameterValue(std::istream& is, long& x) {
  // a signed 32-bit long
  long long v;
  if (!(is >> v)) return false;
  if (v < -2147483648LL || v > 2147483647LL) return false;
  x = (long)v;
  return true;
}
bool readParameterValue(std::istream& is, int& x) { return (bool)(is >> x); }
bool readParameterValue(std::istream& is, bool& x) {
  int v;
  if (!(is >> v) || (v != 0 && v != 1)) return false;
  x = v;
  return true;
}
bool readParameterValue(std::istream& is, std::string& x) { return (bool)(is >> x); }
bool readParameterValue(std::istream& is, Array<double>& x) {
  read(is, x);
  return !is.fail();
}

}  // namespace QV
