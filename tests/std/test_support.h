// Small fixtures shared by the foundation tests: temporary directories,
// whole-file reading and writing, a stored command line, and running a
// program of the build in a directory of its own.
#pragma once

#include <string>
#include <vector>

namespace QVTest {

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return dir; }
  std::string file(const std::string& name) const { return dir + "/" + name; }

 private:
  std::string dir;
};

// Writes text (any bytes) to a file, replacing it.
void writeFile(const std::string& name, const std::string& text);

// The whole content of a file; empty when it does not exist.
std::string readFile(const std::string& name);

// Whether a file or directory of that name exists.
bool fileExists(const std::string& name);

// Hands "test -nolog" followed by args to the library start-up; the texts stay
// alive for the rest of the process, as the stored command line requires.
void useCommandLine(const std::vector<std::string>& args);

// The text as a POSIX extended regular expression that matches it literally.
std::string literal(const std::string& text);

// Outcome of a program run: exit status or signal, and what it printed.
struct RunResult {
  bool exited = false;   // ended by exit(); status holds the code
  int status = -1;
  int signal = 0;        // the signal that ended it, when not exited
  std::string out, err;  // standard output and standard error
};

// Runs program with args (program name not included) in directory cwd.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd);

// Path of a program of the build: QV_BINARY_DIR followed by relative.
std::string buildProgram(const std::string& relative);

// Path of a file of the project's sources: QV_SOURCE_DIR followed by relative.
std::string sourcePath(const std::string& relative);

// The lines of a text, without their line ends (a last line without one counts too).
std::vector<std::string> lines(const std::string& text);

// Shell lines that press Escape once in the view titled title (the program's "invdyn — arm3",
// a test program's "QV/opengl.h") of the process whose id is in $pid, wait (at most a minute) until that process has ended, stop it with SIGTERM if it has
// not, and print its exit status. The view is found by process id and title together, once it
// is shown and has drawn (the title comes with the first paint; the search is repeated for at
// most a minute); the key is sent to that window itself, so neither another test's view on the
// same display nor the input focus can take it.
std::string escapeInViewScript(const std::string& title);

}  // namespace QVTest
