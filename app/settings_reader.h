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

// Reads the field into s (unless its condition does not hold); true when the value is the
// default.
template <class S, class Field>
bool readSetting(S& s, const Field& f) {
  using T = typename Field::Type;
  if (f.when && !f.when(s)) return false;
  Parameter<T> p = f.hasDefault ? Parameter<T>(f.tag, f.fallback()) : Parameter<T>(f.tag);
  s.*f.member = p();
  requireRules(f, s.*f.member);
  return p.fromDefault;
}

// Reads every field of the table into s, in order; the tags whose values are the defaults.
template <class S, class Table>
std::vector<std::string> readSettings(S& s, const Table& table) {
  std::vector<std::string> defaulted;
  forEachSetting(table, [&](const auto& f) {
    if (readSetting(s, f)) defaulted.push_back(f.tag);
  });
  return defaulted;
}

}  // namespace QV
