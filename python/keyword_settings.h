// A settings struct from Python keywords through its table: each keyword's text is
// read as the parameter reader reads a value, every other member takes its default,
// and the table's rules are checked. Nothing process-wide is touched (no command
// line, no configuration file, no working directory), so that models can be built
// in several threads at once.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>

#include "python/module.h"
#include "src/std/setting_table.h"
#include "std/parameter.h"

namespace invdyn {

// The kind of Python value a member of type T takes.
template <class T> inline SettingKind settingKind();
template <> inline SettingKind settingKind<bool>() { return SettingKind::flag; }
template <> inline SettingKind settingKind<int>() { return SettingKind::integer; }
template <> inline SettingKind settingKind<unsigned int>() { return SettingKind::integer; }
template <> inline SettingKind settingKind<long>() { return SettingKind::integer; }
template <> inline SettingKind settingKind<double>() { return SettingKind::real; }
template <> inline SettingKind settingKind<std::string>() { return SettingKind::text; }
template <> inline SettingKind settingKind<QV::arr>() { return SettingKind::array; }

// Appends the tags of the table with the kinds of their values, in order.
template <class Table>
void addTags(TagKinds& tags, const Table& table) {
  QV::forEachSetting(table, [&](const auto& f) {
    using T = typename std::decay_t<decltype(f)>::Type;
    tags.push_back({f.tag, settingKind<T>()});
  });
}

// Reads the members of s the table describes from the keyword texts given (a member not
// given takes its default); halts (status 2) as the parameter reader does on a text of the
// wrong form, a missing required setting or a value against a rule.
template <class S, class Table>
void keywordSettings(S& s, const Table& table, const Settings& given) {
  QV::forEachSetting(table, [&](const auto& f) {
    using T = typename std::decay_t<decltype(f)>::Type;
    if (f.when && !f.when(s)) return;
    auto g = std::find_if(given.begin(), given.end(), [&](const auto& k) { return k.first == f.tag; });
    T& value = s.*f.member;
    if (g != given.end()) {
      std::istringstream is(g->second);
      if (!QV::readParameterValue(is, value))
        QV::valueFormHalt(f.tag, g->second, true, QV::parameterForm<T>());
    } else if (f.hasDefault) {
      value = f.fallback();
    } else {
      QV::missingSettingHalt(f.tag);
    }
    QV::requireRules(f, value);
  });
}

}  // namespace invdyn
