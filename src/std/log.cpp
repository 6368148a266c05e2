#include "std/log.h"

#include <sys/time.h>

#include <ctime>
#include <iostream>

#include "std/check.h"
#include "std/parameter.h"

namespace QV {

int argCount = 0;
char** argValues = nullptr;
bool guiApplicationExists = false;
void (*guiApplicationQuit)() = nullptr;

// A calendar instant with milliseconds.
struct Instant {
  long seconds;
  long milliseconds;
};

// Reads the calendar clock.
static Instant now() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return Instant{(long)tv.tv_sec, (long)(tv.tv_usec / 1000)};
}

// The process-wide run log with its start instant; its destructor ends the run. The stream
// writes to the file, or, while the log is held, to memory until commitLog moves it to the file.
struct RunLog {
  std::ostream stream{nullptr};
  std::filebuf file;
  std::stringbuf held;
  std::string name;  // the file's name
  bool setUp = false;
  bool switchedOff = false;
  bool holding = false;  // the text stays in memory until commitLog
  Instant start = now();
  std::clock_t startClock = std::clock();
  ~RunLog() { endOfRun(); }
};

// The run log object, created when the program starts.
static RunLog& runLog() {
  static RunLog theLog;
  return theLog;
}
static RunLog& createdAtStart = runLog();

// Opens the log's file for writing (truncating it) and points the stream at it; warns when it
// cannot be opened (the stream then fails every write).
static void openLogFile(RunLog& l) {
  if (l.file.open(l.name, std::ios::out | std::ios::trunc)) {
    l.stream.rdbuf(&l.file);
  } else {
    l.stream.rdbuf(nullptr);
    QV_WARNING("could not open log-file `" << l.name << "' for output");
  }
}

// Returns the log stream, opening it (or, while held, its memory) on first access.
std::ostream& log(const char* name) {
  RunLog& l = runLog();
  if (!l.setUp && l.switchedOff) {
    l.setUp = true;
    return l.stream;
  }
  if (l.setUp) return l.stream;
  l.name = name;
  if (l.holding)
    l.stream.rdbuf(&l.held);
  else
    openLogFile(l);
  l.setUp = true;
  return l.stream;
}

// Keeps the log's text in memory from its first access on.
void holdLog() {
  RunLog& l = runLog();
  if (!l.setUp) l.holding = true;
}

// Writes the held text to the log's file and goes on writing there.
void commitLog() {
  RunLog& l = runLog();
  if (!l.holding) return;
  l.holding = false;
  if (!l.setUp || l.switchedOff) return;
  openLogFile(l);
  if (!l.stream.good()) {
    QV_WARNING(" -- use `-nolog' or `-log' option to specify the log file");
    return;
  }
  l.stream << l.held.str();
  l.stream.flush();
  l.held.str("");
}

// The 24-character date text of a calendar second, with its line end.
static const char* dateText(long seconds) {
  time_t t = (time_t)seconds;
  return std::ctime(&t);
}

// Library start-up: arguments, log, banner.
void startup(int argc, char** argv, bool logByDefault) {
  // arguments
  argCount = argc;
  argValues = argv;
  Instant started = now();

  // a configuration file named by -cfg must exist: without it every setting would
  // silently come from its default
  if (const char* cfg = valueOption("cfg")) {
    std::ifstream probe(cfg);
    if (!probe.good()) QV_USAGE_HALT("could not open config file `" << cfg << "' named by -cfg");
  }

  // log
  const char* logName = valueOption("log");
  if (flagOption("nolog") || (!logByDefault && !logName)) runLog().switchedOff = true;
  std::ostream& os = log(logName ? logName : "QV.log");
  if (!runLog().switchedOff && !runLog().holding && !os.good())
    QV_WARNING(" -- use `-nolog' or `-log' option to specify the log file");

  // banner
  os << "Compiled at:     " << __DATE__ << " " << __TIME__ << "\n";
  os << "Execution start: " << dateText(started.seconds);
  os << "Program call:    '";
  for (int i = 0; i < argc; i++) os << argv[i] << " ";
  os << "\b'" << std::endl;
}

// End-of-run lines and the GUI application's last events; a log still held (its run never
// finished its start-up) is dropped, so that such a run leaves no log behind.
void endOfRun() {
  RunLog& l = runLog();
  if (l.setUp && l.holding) {
    l.holding = false;
    l.held.str("");
    l.stream.rdbuf(nullptr);
    l.setUp = false;
    l.switchedOff = true;
  }
  if (l.setUp) {
    Instant stop = now();
    double elapsed = (stop.seconds - l.start.seconds - 1) +
                     (stop.milliseconds - l.start.milliseconds + 1000) / 1000.0;
    double user = (double)(std::clock() - l.startClock) / CLOCKS_PER_SEC;
    l.stream << "Execution stop:      " << dateText(stop.seconds);
    l.stream << "Ellapsed real time:  " << elapsed << "sec\n";
    l.stream << "Process  user time:   " << user << "sec" << std::endl;
    bool written = l.stream.good();
    bool opened = l.file.is_open();
    if (opened && !l.file.close()) written = false;
    if (opened && !written) QV_WARNING("could not write log-file `" << l.name << "'");
    l.stream.rdbuf(nullptr);
    l.setUp = false;
    l.switchedOff = true;  // nothing more is written after the closing lines
  }
  if (guiApplicationExists && guiApplicationQuit) {
    guiApplicationQuit();
    guiApplicationQuit = nullptr;
  }
}

// Opens an output file and logs it; warns on failure.
void openOutputFile(std::ofstream& os, const char* name, const char* extra) {
  os.clear();
  os.open(name, std::ios::out | std::ios::trunc);
  log("QV.log") << "opening output file `" << name << "'" << std::endl;
  if (!os.good()) QV_WARNING("could not open file `" << name << "' for output" << extra);
}

// Opens an input file and logs it; halts on failure.
void openInputFile(std::ifstream& is, const char* name, const char* extra) {
  is.clear();
  is.open(name, std::ios::in);
  log("QV.log") << "opening input file `" << name << "'" << std::endl;
  if (!is.good()) QV_HALT("could not open file `" << name << "' for input" << extra);
}

}  // namespace QV
