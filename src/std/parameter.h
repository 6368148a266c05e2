// Parameter<T>: a named, typed setting with an optional default. It is looked
// up once, on its first read: on the command line ("-tag value"), then in the
// configuration file ("QV.cfg" or the -cfg option), then in its default; each
// lookup writes one line to the run log.
//
// The configuration file is read into memory once (at most maxConfigBytes, a
// regular file only). A tag is found as a whole key: at the start of the file or
// after a line break, blank or tab, and followed by a blank, tab, ':' or '='; the
// first such place wins, so several settings may share a line. A line whose first
// non-blank character is '%' is a remark and is not searched. A value of the wrong
// form, and a missing setting without default, stop with status 2 naming the
// setting and the value.
#pragma once

#include <iomanip>
#include <istream>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "array/array.h"
#include "array/array_text.h"
#include "std/check.h"
#include "std/log.h"
#include "std/text.h"

namespace QV {

// True when some argument after the program name equals "-" name.
bool flagOption(const char* name);

// The argument after the first "-" name that has one, or null.
const char* valueOption(const char* name);

// The largest configuration file that is read (8 MiB, some thousand times the examples').
const size_t maxConfigBytes = 8u << 20;

// Reads the configuration file (the given name, else -cfg, else "QV.cfg") into memory
// and logs it. A file that does not open is logged as failed and holds no setting; one
// that is not a regular file or is larger than maxConfigBytes stops with status 2.
void openConfigFile(const char* name = nullptr);

// Searches the configuration file for tag as a whole key outside remark lines; on a
// match leaves the stream right before the value and returns it, otherwise null.
std::istream* findInConfigFile(const char* tag);

// The text of the value the last match of findInConfigFile stands before, up to the
// end of its line (at most 60 characters), for messages.
std::string configValueText();

// Stops with status 2: the text given for the setting tag is not of the form the
// setting needs ("setting `step': `abc' on the command line is not a number").
[[noreturn]] void valueFormHalt(const char* tag, const std::string& text, bool commandLine,
                                const char* form);

// Whether the configuration file has been opened (attempted) in this run.
bool configFileOpened();

// Writes the start of a parameter's log line: the tag right-aligned in 20, " = ".
void logParameterStart(const char* tag);

// Records that a parameter with this tag has been read in this run.
void noteSettingRead(const char* tag);

// The tags of every parameter read so far, in the order of their first read.
const std::vector<std::string>& settingsRead();

// Where a setting's value came from.
enum SettingOrigin { settingFromCommandLine, settingFromConfigFile, settingFromDefault };

// One look-up of a setting: its tag, the text of its value as the log shows it, its origin.
struct SettingLookup {
  std::string tag, value;
  SettingOrigin origin;
};

// Records a look-up; every look-up is kept, in order, also of a tag read before.
void noteSettingValue(const char* tag, const std::string& value, SettingOrigin origin);

// Every look-up of this process so far, in order (a caller that starts a run remembers the
// count before its first look-up and takes the look-ups from there).
const std::vector<SettingLookup>& settingLookups();

// Checks the names the person gave once every setting has been read: the first
// "-tag" of the command line that names neither a setting read nor one of
// alsoKnown stops with status 2 ("unknown setting `-tag' (did you mean `-tig'?)"),
// as does a word that is no option's value (unless wordsAllowed); every key of the
// configuration file that names none gives one WARNING line with its line number.
void checkSettingNames(const std::vector<std::string>& alsoKnown, bool wordsAllowed = false);

// The known tag nearest to word by edit distance ("" when there is none).
std::string nearestTag(const std::string& word, const std::vector<std::string>& known);

// What the per-joint settings are counted against, for the messages: "the robot
// `arm3'" (set by the driver once it has read the robot).
void describeJointCount(const std::string& owner);

// Makes the per-joint setting tag n values long: fewer stop with status 2 ("setting
// `gains_p' has 2 values; the robot `arm3' has 3 joint coordinates"); more are cut to
// the first n with one warning naming the setting.
void requirePerJoint(Array<double>& values, const char* tag, uint32_t n);

// Stops with status 2 naming the setting and its value unless ok: "setting `step' must lie
// between 1e-06 and 1 (seconds), not 2".
void requireSetting(bool ok, const char* tag, double value, const char* rule);

// Stops with status 2: the setting tag has no default and was not given.
[[noreturn]] void missingSettingHalt(const char* tag);

// Reading a value of each parameter type from a stream; false on a read error.
bool readParameterValue(std::istream& is, double& x);
bool readParameterValue(std::istream& is, unsigned int& x);
bool readParameterValue(std::istream& is, long& x);
bool readParameterValue(std::istream& is, int& x);
bool readParameterValue(std::istream& is, bool& x);
bool readParameterValue(std::istream& is, std::string& x);
bool readParameterValue(std::istream& is, Array<double>& x);

// What a value of each parameter type must look like, for messages.
template <class T>
inline const char* parameterForm() { return "a value of its type"; }
template <> inline const char* parameterForm<double>() { return "a number"; }
template <> inline const char* parameterForm<unsigned int>() { return "a whole number from 0 to 4294967295"; }
template <> inline const char* parameterForm<long>() { return "a whole number from -2147483648 to 2147483647"; }
template <> inline const char* parameterForm<int>() { return "a whole number from -2147483648 to 2147483647"; }
template <> inline const char* parameterForm<bool>() { return "0 or 1"; }
template <> inline const char* parameterForm<std::string>() { return "a word"; }
template <> inline const char* parameterForm<Array<double>>() { return "an array such as [1 2 3]"; }

// The type names written into the log line.
template <class T>
inline const char* parameterTypeName() { return typeid(T).name(); }
template <> inline const char* parameterTypeName<double>() { return "double"; }
template <> inline const char* parameterTypeName<unsigned int>() { return "unsigned int"; }
template <> inline const char* parameterTypeName<long>() { return "long"; }
template <> inline const char* parameterTypeName<int>() { return "int"; }
template <> inline const char* parameterTypeName<bool>() { return "bool"; }
template <> inline const char* parameterTypeName<Array<double>>() { return "class QV::Array<double>"; }

template <class T>
class Parameter {
 public:
  const char* typeName;
  T value;
  T defaultValue;
  const char* tag;
  bool initialized = false;
  bool hasDefault = false;
  bool fromDefault = false;  // the value is the default: neither source named the tag

  explicit Parameter(const char* tag_) : typeName(parameterTypeName<T>()), value(), tag(tag_) {}
  Parameter(const char* tag_, const T& def)
      : typeName(parameterTypeName<T>()), value(), defaultValue(def), tag(tag_), hasDefault(true) {}

  // The value, looked up on the first read.
  T& operator()() {
    if (!initialized) lookup();
    return value;
  }

  // Looks the value up on the command line, in the configuration file, in the default.
  void lookup() {
    if (initialized) return;
    if (!configFileOpened()) openConfigFile();
    initialized = true;
    if (!tag) QV_HALT("uninitialized parameter without tag!");
    noteSettingRead(tag);
    logParameterStart(tag);
    const char* origin;
    SettingOrigin source = settingFromDefault;
    // command line
    if (const char* text = valueOption(tag)) {
      std::istringstream is(text);
      if (!readParameterValue(is, value)) valueFormHalt(tag, text, true, parameterForm<T>());
      origin = "] (cmd line!)";
      source = settingFromCommandLine;
    } else if (std::istream* is = findInConfigFile(tag)) {
      // configuration file
      if (!readParameterValue(*is, value))
        valueFormHalt(tag, configValueText(), false, parameterForm<T>());
      origin = "]";
      source = settingFromConfigFile;
    } else if (hasDefault) {
      // default
      value = defaultValue;
      fromDefault = true;
      origin = "] (default!)";
    } else {
      missingSettingHalt(tag);
    }
    std::ostream& os = log("QV.log");
    os << value << " [" << typeName << origin << std::endl;
    // the same text for the run's manifest, in the log's number format (without the width of
    // the log's column, which a switched-off log never consumes)
    std::ostringstream text;
    text.copyfmt(os);
    text.width(0);
    text << value;
    noteSettingValue(tag, text.str(), source);
  }
};

}  // namespace QV
