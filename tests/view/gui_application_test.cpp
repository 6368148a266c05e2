// Starting the GUI application where no display can be opened.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "view/opengl.h"
#include "std/check.h"
#include "test_support.h"

namespace {

TEST(GuiApplication, WithoutADisplayStopsWithAHintInsteadOfAToolkitAbort) {
  EXPECT_DEATH(
      {
        unsetenv("DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        QV::startGuiApplication();
      },
      "cannot open a display \\(DISPLAY is not set\\): run under xvfb-run, or set DISPLAY");
  EXPECT_DEATH(
      {
        setenv("DISPLAY", ":987", 1);
        unsetenv("QT_QPA_PLATFORM");
        QV::startGuiApplication();
      },
      "cannot open a display \\(DISPLAY=:987\\)");
}

TEST(GuiApplication, WithoutARuntimeFolderTheToolkitGetsAPrivateOneRemovedAtTheEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process without an application
  // the temporary folder of the parent: the re-executed child runs this body again and keeps
  // the variable it inherits
  QVTest::TempDir own;
  setenv("QV_RUNTIME_TEST_TMPDIR", own.path().c_str(), 0);
  const std::string tmp = std::getenv("QV_RUNTIME_TEST_TMPDIR");
  auto entries = [&]() { return QVTest::runProgram("/bin/sh", {"-c", "ls -A '" + tmp + "'"}, tmp).out; };

  // a run that exits: the folder is ours, 0700, in TMPDIR, and gone afterwards
  EXPECT_EXIT(
      {
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", tmp.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QV::startGuiApplication();
        const char* dir = std::getenv("XDG_RUNTIME_DIR");
        struct stat st;
        bool ours = dir && std::string(dir).rfind(tmp + "/qv-runtime-", 0) == 0 &&
                    stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
        std::fprintf(stderr, "runtime folder %s, mode %o\n", ours ? "ours" : "not ours",
                     ours ? (unsigned)(st.st_mode & 0777) : 0u);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "runtime folder ours, mode 700\n");
  EXPECT_EQ(entries(), "");

  // a run that halts
  EXPECT_DEATH(
      {
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", tmp.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QV::startGuiApplication();
        QV_CHECK(std::getenv("XDG_RUNTIME_DIR") == nullptr, "runtime folder made");
      },
      "CHECK failed: runtime folder made");
  EXPECT_EQ(entries(), "");

  // a given runtime folder is used as it is
  EXPECT_EXIT(
      {
        setenv("XDG_RUNTIME_DIR", tmp.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QV::startGuiApplication();
        std::fprintf(stderr, "runtime folder %s\n", std::getenv("XDG_RUNTIME_DIR") == tmp ? "given" : "other");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "runtime folder given\n");
  unsetenv("QV_RUNTIME_TEST_TMPDIR");
}

}  // namespace
