#include <ftw.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "view/opengl.h"
#include "std/check.h"
#include "std/log.h"

// after Qt: Xlib defines macros such as None and Bool
#include <X11/Xlib.h>

namespace QV {

// The runtime folder made for the toolkit by this process, "" when none was made.
static std::string& ownRuntimeDir() {
  static std::string* dir = new std::string;
  return *dir;
}

// Removes one entry of the runtime folder (deepest first).
static int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);
  return 0;
}

// Removes the runtime folder this process made for the toolkit, with anything in it.
void removeGuiRuntimeDir() {
  std::string& dir = ownRuntimeDir();
  if (dir.empty()) return;
  nftw(dir.c_str(), removeEntry, 8, FTW_DEPTH | FTW_PHYS);
  dir.clear();
}

// Gives the toolkit a runtime folder of its own when XDG_RUNTIME_DIR is not set (a virtual
// display, a cluster node): a new 0700 folder in the temporary folder, removed when the
// process ends (at exit, on Escape and on a halt). Without one the toolkit warns on every run and falls back to a shared path.
static void provideRuntimeDir() {
  const char* given = std::getenv("XDG_RUNTIME_DIR");
  if (given && *given) return;
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-runtime-XXXXXX";
  if (!mkdtemp(&path[0])) {
    QV_WARNING("could not make a runtime folder `" << path << "' for the GUI toolkit");
    return;
  }
  ownRuntimeDir() = path;
  setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
  std::atexit(removeGuiRuntimeDir);
  addHaltAction([](void*) { removeGuiRuntimeDir(); }, nullptr);
}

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

  // 2. the application with program name "x" and the style option, made once, with a
  // runtime folder of its own when the environment gives none
  if (!QApplication::instance()) {
    provideRuntimeDir();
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
