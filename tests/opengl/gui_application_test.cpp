// Starting the GUI application where no display can be opened.
#include <gtest/gtest.h>

#include <cstdlib>

#include "opengl/opengl.h"

namespace {

// EXPECT_DEATH runs its statement in a child process, so these environment changes never reach the
// other tests. QT_QPA_PLATFORM goes too, since a platform set there could spare Qt the display.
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

}  // namespace
