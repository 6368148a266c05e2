// Only the program's edge (app/, python/) reads the parameter store: no source file
// of the libraries (src/) or of the control code (control/) names the store's reading
// functions, apart from the store's own files (the parameters and the start-up that
// installs the command line).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The first use of the store in text ("" when there is none).
std::string storeUse(const std::string& text) {
  static const char* const uses[] = {"Parameter<",        "getParameter",       "requireSetting(",
                                     "requirePerJoint(",  "valueOption(",       "flagOption(",
                                     "findInConfigFile(", "openConfigFile(",    "checkSettingNames(",
                                     "settingsRead(",     "std/parameter.h"};
  for (const char* use : uses)
    if (text.find(use) != std::string::npos) return use;
  return "";
}

// Whether the file is one of the store's own: the parameters and the library start-up.
bool storesOwn(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  return name == "parameter.h" || name == "parameter.cpp" || name == "log.cpp";
}

}  // namespace

TEST(StoreUse, TheDetectorFindsEveryKindOfUse) {
  EXPECT_EQ(storeUse("  w_gen = Parameter<double>(\"w_gen\", 0.2)();"), "Parameter<");
  EXPECT_EQ(storeUse("#include \"std/parameter.h\"\n"), "std/parameter.h");
  EXPECT_EQ(storeUse("requirePerJoint(a, \"gains_p\", n);"), "requirePerJoint(");
  EXPECT_EQ(storeUse("LwprModel m(settings);"), "");
}

TEST(StoreUse, LibrariesAndControlReadNoSettingsStore) {
  int files = 0;
  for (const char* room : {"src", "control"}) {
    std::string folder = QVTest::sourcePath(std::string("/") + room);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
      if (storesOwn(entry.path())) continue;
      files++;
      EXPECT_EQ(storeUse(QVTest::readFile(entry.path().string())), "") << entry.path();
    }
  }
  EXPECT_GT(files, 50);
}
