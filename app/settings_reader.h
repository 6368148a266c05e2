// Reading a settings struct from the parameter store through its table: each member
// is looked up as a Parameter (command line, configuration file, default) and logged,
// in the table's order, and checked against its rules at once (status 2).
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "src/std/setting_table.h"
#include "std/parameter.h"

namespace QV {

// Makes a per-joint array joints values long (requirePerJoint); other values stay.
inline void fitPerJoint(Array<double>& values, const char* tag, uint32_t joints) {
  requirePerJoint(values, tag, joints);
}
template <class T>
void fitPerJoint(T&, const char*, uint32_t) {}

// Reads the field into s (unless its condition does not hold) and fits a per-joint array to
// the joints; true when the value is the default.
template <class S, class Field>
bool readSetting(S& s, const Field& f, uint32_t joints) {
  using T = typename Field::Type;
  if (f.when && !f.when(s)) return false;
  Parameter<T> p = f.hasDefault ? Parameter<T>(f.tag, f.fallback()) : Parameter<T>(f.tag);
  s.*f.member = p();
  requireRules(f, s.*f.member);
  if (f.perJoint) fitPerJoint(s.*f.member, f.tag, joints);
  return p.fromDefault;
}

// Reads every field of the table into s, in order, per-joint arrays for the given number of
// joint coordinates; the tags whose values are the defaults.
template <class S, class Table>
std::vector<std::string> readSettings(S& s, const Table& table, uint32_t joints = 0) {
  std::vector<std::string> defaulted;
  forEachSetting(table, [&](const auto& f) {
    if (readSetting(s, f, joints)) defaulted.push_back(f.tag);
  });
  return defaulted;
}

}  // namespace QV
