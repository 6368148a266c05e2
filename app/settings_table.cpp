#include "app/settings_table.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iomanip>

#include "app/run_settings.h"
#include "src/learner/learner_settings.h"

#ifndef QV_SOURCE_COMMIT
#define QV_SOURCE_COMMIT "unknown"
#endif
#ifndef QV_VERSION
#define QV_VERSION "unknown"
#endif

namespace QV {

// the project's version, defined by the build from the one in the top CMakeLists.txt
static const char* const programVersion = QV_VERSION;

// The rows of a settings table under the component's name.
template <class Table>
static void addRows(std::vector<SettingInfo>& rows, const char* component, const Table& table) {
  forEachSetting(table, [&](const auto& f) {
    rows.push_back({component, f.tag, typeText(f), defaultText(f), f.meaning});
  });
}

// Every setting, component by component, each in the order its tables are read.
const std::vector<SettingInfo>& settingsTable() {
  static const std::vector<SettingInfo> table = [] {
    std::vector<SettingInfo> rows;
    const char* driver = "Run driver";
    addRows(rows, driver, stepSettingsTable());
    addRows(rows, driver, robotSettingsTable());
    addRows(rows, driver, urdfSettingsTable());
    addRows(rows, driver, suggestGainsSettingsTable());
    addRows(rows, driver, runLengthSettingsTable());
    addRows(rows, driver, guiSettingsTable());
    addRows(rows, driver, cameraSettingsTable());
    addRows(rows, driver, iterationSettingsTable());
    addRows(rows, driver, controlFlagSettingsTable());
    addRows(rows, driver, scheduleSettingsTable());
    addRows(rows, driver, sampleSettingsTable());
    addRows(rows, driver, startModelSettingsTable());
    addRows(rows, driver, heldOutPathSettingsTable());
    addRows(rows, driver, priorSettingsTable());
    addRows(rows, driver, profileSettingsTable());
    addRows(rows, driver, movieSettingsTable());
    addRows(rows, "Trajectory generator", trajectorySettingsTable());
    addRows(rows, "Controller", controllerSettingsTable());
    addRows(rows, "LWPR model", lwprSettingsTable());
    const char* learner = "Learner choice and sparse-spectrum GP";
    addRows(rows, learner, learnerChoiceTable());
    addRows(rows, learner, ssgpSettingsTable());
    return rows;
  }();
  return table;
}

// The tags of the table, each once.
std::vector<std::string> settingTags() {
  std::vector<std::string> tags;
  for (const SettingInfo& s : settingsTable()) {
    bool seen = false;
    for (const std::string& t : tags) seen = seen || t == s.tag;
    if (!seen) tags.push_back(s.tag);
  }
  return tags;
}

// True when some argument equals one of the words.
static bool anyArgument(int argc, char** argv, std::initializer_list<const char*> words) {
  for (int i = 1; i < argc; i++)
    for (const char* w : words)
      if (!std::strcmp(argv[i], w)) return true;
  return false;
}

// True when the arguments ask for the help.
bool helpAsked(int argc, char** argv) { return anyArgument(argc, argv, {"-help", "--help", "-h"}); }

// True when the arguments ask for the settings document.
bool settingsDocumentAsked(int argc, char** argv) {
  return anyArgument(argc, argv, {"--settings-document"});
}

// True when the arguments ask for the version.
bool versionAsked(int argc, char** argv) { return anyArgument(argc, argv, {"--version"}); }

// The characters of UTF-8 text (a character may take several bytes).
static size_t characters(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// text padded with blanks to width characters.
static std::string padded(const std::string& text, size_t width) {
  size_t n = characters(text);
  return text + std::string(width > n ? width - n : 0, ' ');
}

// The meaning of row's tag with what the later components that read the same tag make of it.
static std::string helpMeaning(const SettingInfo& row) {
  std::string meaning = row.meaning;
  bool later = false;
  for (const SettingInfo& s : settingsTable()) {
    if (&s == &row) later = true;
    if (!later || &s == &row || s.tag != row.tag) continue;
    std::string reader = s.component;
    reader[0] = (char)std::tolower((unsigned char)reader[0]);
    meaning += "; the " + reader + " reads it too";
    if (s.type != row.type) meaning += ", as " + s.type;
    meaning += ": " + s.meaning;
  }
  return meaning;
}

// The usage, then the table grouped by component: tag, type, default, meaning. A tag that
// several components read is listed once, under the first, with the others' meanings.
void writeHelp(std::ostream& os) {
  os << "usage: invdyn [-tag value ...] [-cfg FILE] [-log FILE | -nolog]\n"
        "       invdyn --help | --version | --suggest-gains [-dcgF ROBOT] [-suggest_bandwidth W]\n"
        "Runs one experiment in the working folder, which holds the robot file and QV.cfg.\n"
        "A setting is taken from the command line, then QV.cfg (or -cfg FILE), then its default\n"
        "(— : none, the setting must be given). In QV.cfg a line starting with % is a remark\n"
        "and a tag is found as a whole key (\"tag value\", \"tag = value\", several on a line).\n"
        "Per-joint arrays longer than the robot needs are cut with a warning. Exit status:\n"
        "0 done, 1 a failed check or an output that could not be written, 2 a mistake in the\n"
        "command line or the settings (a value of the wrong form or out of range), 128 + signal\n"
        "after a first SIGINT or SIGTERM.\n";
  // columns as wide as their widest text and two blanks
  size_t tagWidth = 0, typeWidth = 0, defaultWidth = 0;
  for (const SettingInfo& s : settingsTable()) {
    tagWidth = std::max(tagWidth, characters(s.tag) + 2);
    typeWidth = std::max(typeWidth, characters(s.type) + 2);
    defaultWidth = std::max(defaultWidth, characters(s.defaultText) + 2);
  }
  std::string component;
  std::vector<std::string> listed;
  for (const SettingInfo& s : settingsTable()) {
    bool seen = false;
    for (const std::string& t : listed) seen = seen || t == s.tag;
    if (seen) continue;
    listed.push_back(s.tag);
    if (component != s.component) {
      component = s.component;
      os << "\n" << component << "\n";
    }
    os << "  " << padded(s.tag, tagWidth) << padded(s.type, typeWidth) << padded(s.defaultText, defaultWidth)
       << helpMeaning(s)
       << "\n";
  }
}

// The settings document: every component's settings as a table of tag, type, default and
// meaning.
void writeSettingsDocument(std::ostream& os) {
  os << "# Settings\n\n"
        "Every setting of `invdyn`, component by component, in the order the program reads them.\n"
        "A setting is taken from the command line (`-tag value`), then `QV.cfg` (or `-cfg FILE`),\n"
        "then its default (— : none, the setting must be given). This file is generated from the\n"
        "settings tables (`build/invdyn --settings-document > docs/settings.md`, or\n"
        "`make settings-document`); the test suite checks that it is up to date.\n\n";
  // the contents: one line per component, linked to its heading's anchor
  std::string component;
  for (const SettingInfo& s : settingsTable()) {
    if (component == s.component) continue;
    component = s.component;
    std::string anchor;
    for (char c : component) {
      if (std::isalnum((unsigned char)c) || c == '-') anchor += (char)std::tolower((unsigned char)c);
      if (c == ' ') anchor += '-';
    }
    os << "- [" << component << "](#" << anchor << ")\n";
  }
  component.clear();
  for (const SettingInfo& s : settingsTable()) {
    if (component != s.component) {
      component = s.component;
      os << "\n## " << component << "\n\n| tag | type | default | meaning |\n|---|---|---|---|\n";
    }
    os << "| `" << s.tag << "` | " << s.type << " | " << s.defaultText << " | " << s.meaning << " |\n";
  }
}

// "invdyn 1.0 (commit ...)".
std::string versionText() {
  return std::string("invdyn ") + programVersion + " (commit " + QV_SOURCE_COMMIT + ")";
}

}  // namespace QV
