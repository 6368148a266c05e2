#include "std/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "std/check.h"
#include "std/log.h"

namespace QV {

// The system's text for the last error, or a plain word when there is none.
static const char* errorText(int error) { return error ? std::strerror(error) : "write failed"; }

// Opens the file, truncating it; a failure is reported with the system's reason.
void OutputFile::open(const std::string& fileName) {
  name = fileName;
  failed = false;
  stream.clear();
  errno = 0;
  stream.open(name, std::ios::out | std::ios::trunc);
  if (!stream.good()) {
    failed = true;
    QV_WARNING("could not open file `" << name << "' for output: " << errorText(errno));
  }
}

// True while the stream has not failed; the first failure is reported once.
bool OutputFile::good() {
  if (failed) return false;
  if (stream.good()) return true;
  failed = true;
  QV_WARNING("could not write file `" << name << "': " << errorText(errno));
  return false;
}

// Flushes the stream and checks it.
void OutputFile::flush() {
  if (failed || !stream.is_open()) return;
  errno = 0;
  stream.flush();
  good();
}

// Flushes, closes and checks the stream.
void OutputFile::close() {
  if (!stream.is_open()) return;
  flush();
  errno = 0;
  stream.close();
  if (!failed && stream.fail()) good();
}

// Opens the temporary file beside target.
bool OutputFile::openBeside(const char* target) {
  open(std::string(target) + ".tmp");
  log("QV.log") << "opening output file `" << target << "'" << std::endl;
  if (failed) QV_WARNING("model file `" << target << "' not saved; the previous one is kept");
  return !failed;
}

// Closes the file and moves it over target, or removes it and keeps target.
bool OutputFile::closeOver(const char* target) {
  close();
  if (!failed && std::rename(name.c_str(), target) != 0) {
    failed = true;
    QV_WARNING("could not rename `" << name << "' to `" << target << "': " << std::strerror(errno));
  }
  if (!failed) return true;
  std::remove(name.c_str());  // the file this save made, never a folder of that name
  QV_WARNING("model file `" << target << "' not saved; the previous one is kept");
  return false;
}

// Flushes standard output and checks that everything written to it arrived; the reason is that
// of the failed write (a write that failed before this call left its errno).
bool standardOutputWritten() {
  bool failedBefore = !std::cout.good() || std::ferror(stdout);
  if (!failedBefore) errno = 0;
  std::cout.flush();
  if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good()) return true;
  QV_WARNING("could not write standard output: " << errorText(errno));
  return false;
}

}  // namespace QV
