// Parameter<T>: a named, typed setting with an optional default. It is looked
// up once, on its first read: on the command line ("-tag value"), then in the
// configuration file ("QV.cfg" or the -cfg option), then in its default; each
// lookup writes one line to the run log.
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

namespace QV {

// True when some argument after the program name equals "-" name.
bool flagOption(const char* name);

// The argument after the first "-" name that has one, or null.
const char* valueOption(const char* name);

// Opens the configuration file (the given name, else -cfg, else "QV.cfg") and logs it.
void openConfigFile(const char* name = nullptr);

// Searches the configuration file for tag; on a match leaves the stream right
// before the value and returns it, otherwise returns null.
std::istream* findInConfigFile(const char* tag);

// Whether the configuration file has been opened (attempted) in this run.
bool configFileOpened();

// Writes the start of a parameter's log line: the tag right-aligned in 20, " = ".
void logParameterStart(const char* tag);

// Records that a parameter with this tag has been read in this run.
void noteSettingRead(const char* tag);

// The tags of every parameter read so far, in the order of their first read.
const std::vector<std::string>& settingsRead();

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

// Stops with status 2 unless the per-joint setting tag has exactly n values:
// "setting `gains_p' has 2 values; the robot `arm3' has 3 joint coordinates".
void requirePerJoint(const Array<double>& values, const char* tag, uint32_t n);

// Reading a value of each parameter type from a stream; false on a read error.
bool readParameterValue(std::istream& is, double& x);
bool readParameterValue(std::istream& is, unsigned int& x);
bool readParameterValue(std::istream& is, long& x);
bool readParameterValue(std::istream& is, int& x);
bool readParameterValue(std::istream& is, bool& x);
bool readParameterValue(std::istream& is, std::string& x);
bool readParameterValue(std::istream& is, Array<double>& x);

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
    // command line
    if (const char* text = valueOption(tag)) {
      std::istringstream is(text);
      if (!readParameterValue(is, value))
        QV_HALT("error when reading parameter from command line: " << tag);
      origin = "] (cmd line!)";
    } else if (std::istream* is = findInConfigFile(tag)) {
      // configuration file
      if (!readParameterValue(*is, value)) QV_HALT("error when reading parameter " << tag);
      origin = "]";
    } else if (hasDefault) {
      // default
      value = defaultValue;
      origin = "] (default!)";
    } else {
      QV_HALT("could not initialize parameter `"
              << tag << "': parameter has no default;\n     either use command option `-" << tag
              << " ...' or specify `" << tag << "= ...' in the config file `QV.cfg'");
    }
    std::ostream& os = log("QV.log");
    os << value << " [" << typeName << origin << std::endl;
  }
};

}  // namespace QV
