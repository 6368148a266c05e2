#include <QApplication>
#include <cstdlib>
#include <cstring>

#include "opengl/opengl.h"
#include "std/check.h"
#include "std/log.h"

// after Qt: Xlib defines macros such as None and Bool
#include <X11/Xlib.h>

namespace QV {

// The end-of-run hook: the application's pending events once, then quit.
static void quitGuiApplication() {
  QApplication::processEvents();
  QApplication::quit();
}

// Whether Qt will talk to an X server: no platform chosen, or the xcb platform.
static bool usesX11() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return !platform || !*platform || std::strncmp(platform, "xcb", 3) == 0;
}

// Creates the application object once, after making sure that a display can be
// opened (Qt itself would abort the process without a message of ours).
void startGuiApplication() {
  if (guiApplicationExists) return;

  // 1. a display to open
  if (usesX11()) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
      const char* name = std::getenv("DISPLAY");
      QV_HALT("cannot open a display ("
              << (name ? std::string("DISPLAY=") + name : std::string("DISPLAY is not set"))
              << "): run under xvfb-run, or set DISPLAY");
    }
    XCloseDisplay(display);
  }

  // 2. the application with program name "x" and the style option, made once
  if (!QApplication::instance()) {
    static int argc = 2;
    static char program[] = "x";
    static char style[] = "-style=windows";
    static char* argv[] = {program, style, nullptr};
    new QApplication(argc, argv);
  }
  guiApplicationExists = true;
  guiApplicationQuit = quitGuiApplication;
}

}  // namespace QV
