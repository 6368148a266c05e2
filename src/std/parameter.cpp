#include "std/parameter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "std/text.h"

namespace QV {

// The configuration file as read at its opening, and a stream over that text.
static std::string configText;
static std::istringstream configStream;
static bool configGood = false;
static bool configOpenAttempted = false;
static std::string configName;
static size_t valueStart = 0;  // where the value of the last match starts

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

// Reads the named file whole into text; false when it does not open. A file that is not
// regular (a directory, a device such as /dev/zero, a pipe) or larger than the bound stops.
static bool readConfigText(const char* name, std::string& text) {
  text.clear();
  int fd = ::open(name, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) || !S_ISREG(info.st_mode)) {
    ::close(fd);
    QV_USAGE_HALT("config file `" << name << "' is not a regular file");
  }
  if ((uint64_t)info.st_size > maxConfigBytes) {
    ::close(fd);
    QV_USAGE_HALT("config file `" << name << "' has " << info.st_size << " bytes; a config file has at most "
                                  << maxConfigBytes << " bytes");
  }
  // read to the end, one byte past the bound at most (the file may grow meanwhile)
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      QV_USAGE_HALT("could not read config file `" << name << "': " << std::strerror(errno));
    }
    if (got == 0) break;
    text.append(buffer, (size_t)got);
    if (text.size() > maxConfigBytes) {
      ::close(fd);
      QV_USAGE_HALT("config file `" << name << "' has more than " << maxConfigBytes
                                    << " bytes; a config file has at most " << maxConfigBytes << " bytes");
    }
  }
  ::close(fd);
  return true;
}

// Reads the configuration file into memory and logs the attempt.
void openConfigFile(const char* name) {
  std::ostream& os = log("QV.log");
  os << "opening config file ";
  if (!name) name = valueOption("cfg");
  if (!name) name = "QV.cfg";
  if (configOpenAttempted && configGood) os << "(old config file closed) ";
  os << "'" << name << "'";
  configName = name;
  configOpenAttempted = true;
  configGood = *name && readConfigText(name, configText);
  if (!configGood) {
    configText.clear();
    os << " - failed";
  }
  configStream.clear();
  configStream.str(configText);
  os << std::endl;
}

// Whether c may stand before a key: a line break, a blank or a tab.
static bool beforeKey(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

// Whether c may stand after a key: a blank, a tab, ':' or '='.
static bool afterKey(char c) { return c == ' ' || c == '\t' || c == ':' || c == '='; }

// Whether the line that starts at p is a remark: its first non-blank character is '%'.
static bool remarkLine(const std::string& text, size_t p) {
  size_t first = text.find_first_not_of(" \t", p);
  return first != std::string::npos && text[first] == '%';
}

// Finds the first whole occurrence of tag outside remark lines: at the start of the text
// or after a line break, blank or tab, and followed by a blank, tab, ':' or '='. Returns
// the position after the tag, or npos. Each character is looked at a bounded number of
// times, whatever the file holds.
static size_t findKey(const std::string& text, const char* tag) {
  size_t L = std::strlen(tag), size = text.size();
  if (L == 0) return std::string::npos;
  size_t lineStart = 0, scanned = 0;
  bool remark = remarkLine(text, 0);
  for (size_t at = text.find(tag, 0, L); at != std::string::npos; at = text.find(tag, at + 1, L)) {
    // the line of this place: the last line break before it
    bool newLine = false;
    for (; scanned < at; scanned++)
      if (text[scanned] == '\n') {
        lineStart = scanned + 1;
        newLine = true;
      }
    if (newLine) remark = remarkLine(text, lineStart);
    if (remark) {
      // on to the next line
      size_t lineEnd = text.find('\n', at);
      if (lineEnd == std::string::npos) return std::string::npos;
      at = lineEnd;
      continue;
    }
    bool startsKey = at == 0 || beforeKey(text[at - 1]);
    bool endsKey = at + L < size && afterKey(text[at + L]);
    if (startsKey && endsKey) return at + L;
  }
  return std::string::npos;
}

// Searches the configuration text for the tag; on a match the stream stands before the value.
std::istream* findInConfigFile(const char* tag) {
  if (!configGood) return nullptr;
  size_t after = findKey(configText, tag);
  if (after == std::string::npos) return nullptr;
  configStream.clear();
  configStream.seekg((std::streamoff)after, std::ios::beg);
  skip(configStream, " :=\n\r\t");
  valueStart = (size_t)configStream.tellg();
  configStream.clear();
  return &configStream;
}

// The value text of the last match up to its line end, shortened for messages.
std::string configValueText() {
  if (valueStart >= configText.size()) return "";
  size_t end = configText.find_first_of("\r\n", valueStart);
  std::string text = configText.substr(valueStart, end == std::string::npos ? end : end - valueStart);
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return text;
}

// Stops: the text of the setting is not of its form.
void valueFormHalt(const char* tag, const std::string& text, bool commandLine, const char* form) {
  if (commandLine)
    QV_USAGE_HALT("setting `" << tag << "': `" << text << "' on the command line is not " << form);
  QV_USAGE_HALT("setting `" << tag << "': `" << text << "' in the config file `" << configName
                            << "' is not " << form);
}

// Stops: the setting has no default and was not given.
void missingSettingHalt(const char* tag) {
  QV_USAGE_HALT("could not initialize parameter `"
                << tag << "': parameter has no default;\n     either use command option `-" << tag
                << " ...' or specify `" << tag << "= ...' in the config file `QV.cfg'");
}

// Writes the start of a parameter's log line and flushes it.
void logParameterStart(const char* tag) {
  std::ostream& os = log("QV.log");
  os << std::setw(20) << tag << " = ";
  os.width(5);
  os.flush();
}

// Whether a number just read stands alone: not the start of "2.5e3" (an integer) or "3x".
static bool numberEnds(std::istream& is) {
  int c = is.peek();
  return c == std::char_traits<char>::eof() || std::isspace(c) || c == ']' || c == ';' || c == 0;
}
static bool integerEnds(std::istream& is) { return numberEnds(is); }

bool readParameterValue(std::istream& is, double& x) { return (is >> x) && numberEnds(is); }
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
  // the bracketed form is checked first: numbers separated by blanks and ';' up to ']'
  skip(is, " \t\r\n");
  if (is.peek() == '[') {
    std::string text = readUntil(is, "]");
    if (is.peek() != ']') return false;
    is.get();
    text += ']';
    std::istringstream words(text.substr(1, text.size() - 2));
    for (std::string w; words >> w;) {
      for (size_t start = 0; start < w.size();) {
        size_t end = w.find(';', start);
        std::string number = w.substr(start, end == std::string::npos ? end : end - start);
        char* stop;
        if (!number.empty()) {
          std::strtod(number.c_str(), &stop);
          if (*stop) return false;
        }
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
    std::istringstream bracketed(text);
    read(bracketed, x);
    return !bracketed.fail();
  }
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

static std::vector<SettingLookup> lookups;

// Keeps one look-up's tag, value text and origin.
void noteSettingValue(const char* tag, const std::string& value, SettingOrigin origin) {
  lookups.push_back({tag, value, origin});
}

// Every look-up so far.
const std::vector<SettingLookup>& settingLookups() { return lookups; }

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

  // 2. the configuration file as read: the first word of every line that starts with a letter
  if (!configOpenAttempted) openConfigFile();
  const std::string& name = configName;
  std::istringstream file(configText);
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

// Stops when the per-joint setting has fewer than n values; cuts more to the first n, warning once.
void requirePerJoint(Array<double>& values, const char* tag, uint32_t n) {
  if (values.N() < n)
    QV_USAGE_HALT("setting `" << tag << "' has " << values.N() << " values; " << jointCountOwner
                              << " has " << n << " joint coordinates");
  if (values.N() > n) {
    std::cerr << "WARNING: setting `" << tag << "' has " << values.N() << " values; "
              << jointCountOwner << " has " << n << " joint coordinates: the first " << n
              << " are used" << std::endl;
    Array<double> first(n);
    for (uint32_t i = 0; i < n; i++) first(i) = values.elements[i];
    values = first;
  }
}

// Stops naming the setting, its value and the rule it breaks.
void requireSetting(bool ok, const char* tag, double value, const char* rule) {
  if (!ok) QV_USAGE_HALT("setting `" << tag << "' " << rule << ", not " << numberText(value));
}

}  // namespace QV
