// The program's settings in one list: tag, type, default and meaning, grouped by
// the component that reads them, taken from the components' settings tables. The
// help text, the settings document and the check of the names a person gives come
// from it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace QV {

struct SettingInfo {
  std::string component;     // the component that reads it
  std::string tag;
  std::string type;          // as the README writes it
  std::string defaultText;   // "—": none, the setting must be given
  std::string meaning;
};

// Every setting of the program, component by component.
const std::vector<SettingInfo>& settingsTable();

// The tags of the table (a tag read by two components appears once).
std::vector<std::string> settingTags();

// True when the arguments ask for the help (-help, --help or -h) or the version (--version).
bool helpAsked(int argc, char** argv);
bool versionAsked(int argc, char** argv);

// Writes the usage line and every setting with its type, default and meaning.
void writeHelp(std::ostream& os);

// True when the arguments ask for the settings document (--settings-document).
bool settingsDocumentAsked(int argc, char** argv);

// Writes the settings document (docs/settings.md): a Markdown table per component.
void writeSettingsDocument(std::ostream& os);

// True when the arguments ask for suggested gains (--suggest-gains).
bool suggestGainsAsked(int argc, char** argv);

// Prints PD gains for the robot of the settings from its joint-space inertia in its start
// pose, as configuration lines; returns the exit status.
int suggestGains(int argc, char** argv);

// The program's version and the source commit it was built from: "invdyn 1.0 (commit abc1234)".
std::string versionText();

}  // namespace QV
