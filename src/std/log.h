// The run log, the program's start-up and end-of-run handling, and the
// file-opening utilities that record every opened file in the log.
#pragma once

#include <fstream>
#include <iosfwd>
#include <string>

namespace QV {

// The log stream: the first access opens it under the given name, later
// accesses return the same stream whatever name they pass.
std::ostream& log(const char* name = "QV.log");

// The program's arguments as start-up stored them (count 0 before start-up).
extern int argCount;
extern char** argValues;

// Set once the GUI application object exists; the view's library sets the hook
// that lets it process pending events once and quit at the end of the run.
extern bool guiApplicationExists;
extern void (*guiApplicationQuit)();

// Library start-up: stores the arguments, opens the log and writes the banner. A
// tool that keeps no log unless asked passes logByDefault false: then only -log
// FILE opens one.
void startup(int argc, char** argv, bool logByDefault = true);

// Keeps the log's text in memory instead of opening its file, so that a run whose start-up
// fails leaves no log behind (and an earlier run's log as it was); call before startup.
void holdLog();

// Opens the held log's file under the name of its first access, writes the held text and
// goes on writing to the file; the two warnings of an unopenable log come here. Nothing when
// the log is not held or switched off.
void commitLog();

// Writes the end-of-run lines (stop time, elapsed real and user time), closes
// the log (warning when its text did not all reach the file; a log still held is dropped
// unwritten) and lets the GUI application process its events once and quit. Runs
// once: the program calls it when its driver returns, while the GUI libraries'
// static objects still exist; otherwise it runs as the log is destroyed.
void endOfRun();

// Opens a file for writing (truncating it) and logs "opening output file `name'";
// warns when it cannot be opened and goes on.
void openOutputFile(std::ofstream& os, const char* name, const char* extra = "");

// Opens a file for reading and logs "opening input file `name'"; halts when it
// cannot be opened.
void openInputFile(std::ifstream& is, const char* name, const char* extra = "");

}  // namespace QV
