// A settings table: the description of one plain settings struct. For each member
// it holds the tag a person writes, the default (or none: the setting must be
// given), the meaning the help shows, the member it fills, the rules its value
// must keep (each with the text its message states) and the condition under which
// it is read at all. The table holds no values and reads nothing: the program's
// edge reads a struct through its table, the documents are written from it.
//
//   static const auto table = std::make_tuple(
//       setting(&S::step, "step", 0.01, "seconds per step").rule(positive, "must be positive"),
//       required(&S::gains, "gains_p", "P gain per joint"));
#pragma once

#include <cstdio>
#include <string>
#include <tuple>
#include <utility>

#include "array/array.h"
#include "std/check.h"
#include "std/text.h"

namespace QV {

// One rule a value must keep: the test and what the message says it must do
// ("must be positive").
template <class T>
struct SettingRule {
  bool (*holds)(const T& value) = nullptr;
  const char* text = nullptr;
};

// One member of the settings struct S, of type T.
template <class S, class T>
struct SettingField {
  using Struct = S;
  using Type = T;

  const char* tag = nullptr;
  T S::*member = nullptr;
  const char* meaning = "";
  bool hasDefault = false;               // false: the setting must be given
  T defaultValue{};
  T (*computedDefault)() = nullptr;      // a default known only when it is read
  const char* defaultText = nullptr;     // how the documents write the default (null: the value)
  const char* typeText = nullptr;        // how the documents name the type (null: by T)
  bool (*when)(const S& read) = nullptr; // read only when this holds of the members read before
  bool perJoint = false;                 // an array of one value per joint coordinate
  SettingRule<T> rules[2];               // kept in order; the first broken one stops

  // Adds a rule the value must keep.
  SettingField rule(bool (*holds)(const T&), const char* text) const {
    SettingField f = *this;
    SettingRule<T>& free = f.rules[0].holds ? f.rules[1] : f.rules[0];
    free.holds = holds;
    free.text = text;
    return f;
  }

  // Reads the setting only when condition holds of the members read before it.
  SettingField onlyWhen(bool (*condition)(const S&)) const {
    SettingField f = *this;
    f.when = condition;
    return f;
  }

  // Marks an array of one value per joint coordinate: fewer stop, more are cut.
  SettingField perJointValues() const {
    SettingField f = *this;
    f.perJoint = true;
    return f;
  }

  // Writes the default in the documents as text.
  SettingField shownAs(const char* text) const {
    SettingField f = *this;
    f.defaultText = text;
    return f;
  }

  // Names the type in the documents as text.
  SettingField typedAs(const char* text) const {
    SettingField f = *this;
    f.typeText = text;
    return f;
  }

  // The default (computed now if it is computed).
  T fallback() const { return computedDefault ? computedDefault() : defaultValue; }

  // The first rule value breaks, or null.
  const char* brokenRule(const T& value) const {
    for (const SettingRule<T>& r : rules)
      if (r.holds && !r.holds(value)) return r.text;
    return nullptr;
  }
};

// A setting with a default.
template <class S, class T, class D>
SettingField<S, T> setting(T S::*member, const char* tag, const D& defaultValue, const char* meaning) {
  SettingField<S, T> f;
  f.tag = tag;
  f.member = member;
  f.meaning = meaning;
  f.hasDefault = true;
  f.defaultValue = T(defaultValue);
  return f;
}

// A setting whose default is computed when it is read (such as the usable processors).
template <class S, class T>
SettingField<S, T> computedSetting(T S::*member, const char* tag, T (*computed)(), const char* shown,
                                   const char* meaning) {
  SettingField<S, T> f;
  f.tag = tag;
  f.member = member;
  f.meaning = meaning;
  f.hasDefault = true;
  f.computedDefault = computed;
  f.defaultText = shown;
  return f;
}

// A setting without default: it must be given.
template <class S, class T>
SettingField<S, T> required(T S::*member, const char* tag, const char* meaning) {
  SettingField<S, T> f;
  f.tag = tag;
  f.member = member;
  f.meaning = meaning;
  return f;
}

// Calls visit(field) for every field of the table, in order.
template <class Table, class Visit>
void forEachSetting(const Table& table, Visit&& visit) {
  std::apply([&](const auto&... field) { (visit(field), ...); }, table);
}

// Sets every member of the table that has a default to it.
template <class S, class Table>
void takeDefaults(S& s, const Table& table) {
  forEachSetting(table, [&](const auto& f) {
    if (f.hasDefault) s.*f.member = f.fallback();
  });
}

// A struct with every member of the table at its default (a required one stays empty).
template <class S, class Table>
S defaultSettings(const Table& table) {
  S s{};
  takeDefaults(s, table);
  return s;
}

// The name of a setting's type in the documents.
template <class T> inline const char* settingTypeText();
template <> inline const char* settingTypeText<bool>() { return "bool"; }
template <> inline const char* settingTypeText<int>() { return "int"; }
template <> inline const char* settingTypeText<unsigned int>() { return "unsigned"; }
template <> inline const char* settingTypeText<long>() { return "long"; }
template <> inline const char* settingTypeText<double>() { return "double"; }
template <> inline const char* settingTypeText<std::string>() { return "text"; }
template <> inline const char* settingTypeText<Array<double>>() { return "array"; }

// The text of a default value in the documents: "0.2", "1e-6", "(empty)", "[1]".
inline std::string defaultValueText(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", x);
  std::string s = text;
  // "1e-06" as "1e-6"
  size_t e = s.find("e-0");
  if (e != std::string::npos) s.erase(e + 2, 1);
  return s;
}
inline std::string defaultValueText(bool x) { return x ? "1" : "0"; }
inline std::string defaultValueText(int x) { return std::to_string(x); }
inline std::string defaultValueText(unsigned int x) { return std::to_string(x); }
inline std::string defaultValueText(long x) { return std::to_string(x); }
inline std::string defaultValueText(const std::string& x) { return x.empty() ? "(empty)" : x; }
inline std::string defaultValueText(const Array<double>& x) {
  std::string s = "[";
  for (uint32_t i = 0; i < x.N(); i++) s += (i ? " " : "") + defaultValueText(x.elements[i]);
  return s + "]";
}

// How the documents write the field's default: its text, the value, or "—" (none).
template <class Field>
std::string defaultText(const Field& f) {
  if (f.defaultText) return f.defaultText;
  if (!f.hasDefault) return "—";
  return defaultValueText(f.defaultValue);
}

// How the documents name the field's type.
template <class Field>
const char* typeText(const Field& f) {
  return f.typeText ? f.typeText : settingTypeText<typename Field::Type>();
}

// The text of a value in a rule's message: a number in the fewest digits that read back
// as it, a word in quotes.
inline std::string ruleValueText(double x) { return numberText(x); }
inline std::string ruleValueText(int x) { return std::to_string(x); }
inline std::string ruleValueText(unsigned int x) { return std::to_string(x); }
inline std::string ruleValueText(long x) { return std::to_string(x); }
inline std::string ruleValueText(bool x) { return x ? "1" : "0"; }
inline std::string ruleValueText(const std::string& x) { return "`" + x + "'"; }
inline std::string ruleValueText(const Array<double>& x) { return defaultValueText(x); }

// Stops with status 2 when the value breaks one of the field's rules: "setting `R' must be
// at least 2, not 1".
template <class Field>
void requireRules(const Field& f, const typename Field::Type& value) {
  if (const char* rule = f.brokenRule(value))
    QV_USAGE_HALT("setting `" << f.tag << "' " << rule << ", not " << ruleValueText(value));
}

}  // namespace QV
