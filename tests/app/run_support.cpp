#include "run_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>

// The project's source and build folders, as the test runner passes them.
static std::string sourceDir() { return std::getenv("QV_SOURCE_DIR"); }
static std::string binaryDir() { return std::getenv("QV_BINARY_DIR"); }

// The run folders of this test program, removed at its end by the process that made them
// (a forked child that exits leaves them to its parent).
namespace {
struct RunFolders {
  pid_t owner = getpid();
  std::vector<std::unique_ptr<QVTest::TempDir>> folders;
  ~RunFolders() {
    if (getpid() != owner)
      for (auto& f : folders) f.release();  // leaked on purpose: the parent removes them
  }
};
RunFolders runFolders;
}  // namespace

// A fresh temporary folder holding a copy of examples/<example>.
std::string copyExample(const std::string& example) {
  runFolders.folders.push_back(std::make_unique<QVTest::TempDir>());
  const std::string& dir = runFolders.folders.back()->path();
  std::string cmd = "cp -r '" + sourceDir() + "/examples/" + example + "/.' '" + dir + "/'";
  if (std::system(cmd.c_str()) != 0) return "";
  return dir;
}

// Runs the program in dir with the given arguments, capturing both streams.
RunResult runProgram(const std::string& dir, const std::string& args, const std::string& program) {
  RunResult r;
  std::string cmd = "cd '" + dir + "' && '" + binaryDir() + "/" + program + "' " + args +
                    " > stdout.txt 2> stderr.txt < /dev/null";
  int raw = std::system(cmd.c_str());
  if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.out = readFile(dir + "/stdout.txt");
  r.err = readFile(dir + "/stderr.txt");
  return r;
}

// The lines of a file.
std::vector<std::string> readLines(const std::string& path) {
  return QVTest::lines(readFile(path));
}

// The whitespace-separated numbers of one line.
std::vector<double> numbers(const std::string& line) {
  std::istringstream is(line);
  std::vector<double> v;
  double x;
  while (is >> x) v.push_back(x);
  return v;
}
