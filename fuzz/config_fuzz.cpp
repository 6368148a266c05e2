// Fuzzes the parameter lookup: the configuration-file search and the value parse
// of every parameter type, from the configuration file and from the command line.
//
// Input: the tag on the first line (at most 40 characters; an empty line gives
// "gains_p"), then the configuration file. The first line of the configuration
// file is also given on the command line as the tag's value.
#include <cstring>
#include <string>

#include "array/array_math.h"
#include "fuzz/fuzz_support.h"
#include "std/log.h"
#include "std/parameter.h"

// Looks the tag up as a parameter of type T, with and without a default.
template <class T>
static void lookUp(const char* tag, const T& def) {
  QV::Parameter<T> withDefault(tag, def), without(tag);
  fuzz::guarded([&] { withDefault(); });
  fuzz::guarded([&] { without(); });
}

// Looks the tag up as a parameter of every type in use.
static void lookUpAll(const char* tag) {
  lookUp<double>(tag, 0.01);
  lookUp<unsigned int>(tag, 20000u);
  lookUp<long>(tag, 40L);
  lookUp<int>(tag, 1);
  lookUp<bool>(tag, true);
  lookUp<std::string>(tag, std::string("arm3"));
  QV::arr def(3);
  def = 1.0;
  lookUp<QV::arr>(tag, def);
}

// One input through the reader, as described above.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text((const char*)data, size);

  // step 1: tag and configuration file
  size_t end = text.find('\n');
  std::string tag = text.substr(0, end == std::string::npos ? text.size() : end);
  std::string config = end == std::string::npos ? std::string() : text.substr(end + 1);
  if (tag.size() > 40 || tag.find('\0') != std::string::npos) return 0;
  if (tag.empty()) tag = "gains_p";
  std::string path = fuzz::tempPath("QV.cfg");
  fuzz::writeFile(path, (const uint8_t*)config.data(), config.size());

  // step 2: the configuration file alone
  static char program[] = "fuzz", nolog[] = "-nolog";
  static char* plain[] = {program, nolog, nullptr};
  QV::argCount = 2;
  QV::argValues = plain;
  QV::openConfigFile(path.c_str());
  lookUpAll(tag.c_str());

  // step 3: the command line, with the configuration file's first line as the value
  std::string option = "-" + tag;
  std::string value = config.substr(0, config.find('\n'));
  value = value.substr(0, std::strlen(value.c_str()));
  char* withValue[] = {program, nolog, &option[0], &value[0], nullptr};
  QV::argCount = 4;
  QV::argValues = withValue;
  lookUpAll(tag.c_str());
  QV::argCount = 2;
  QV::argValues = plain;
  return 0;
}
