// A text file that a run writes: it keeps its name, reports its first failure
// (the file's name and the system's error text) once, and can be asked whether
// everything written so far has reached the file.
#pragma once

#include <fstream>
#include <string>

namespace QV {

class OutputFile {
 public:
  std::ofstream stream;
  std::string name;
  bool failed = false;  // a failure happened and was reported

  // Opens name for writing, truncating it; reports a failure to open.
  void open(const std::string& fileName);

  // True while every write so far succeeded; reports the first failed write.
  bool good();

  // Hands the buffered text to the system; reports a failure.
  void flush();

  // Flushes and closes; reports a failure. Closing a file that is not open does nothing.
  void close();

  // Opens target + ".tmp", the file that closeOver moves over target once it is complete, and
  // records the opening of target in the run log; a failure is reported with "model file
  // `target' not saved; the previous one is kept". False when it could not be opened.
  bool openBeside(const char* target);

  // Closes the file and renames it over target once it is complete; a failed write or rename
  // removes this file (never a folder of that name), reports "model file `target' not saved;
  // the previous one is kept" and leaves target as it was. True when target holds the file.
  bool closeOver(const char* target);
};

// Flushes standard output and checks it: false, with a warning giving the system's reason,
// when something written to it did not arrive (a full disk, a closed pipe). A program calls it
// before it ends with success.
bool standardOutputWritten();

}  // namespace QV
