#include "run_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>

// The project's source and build folders, as the test runner passes them.
static std::string sourceDir() { return std::getenv("QV_SOURCE_DIR"); }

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

// The schedule's settings, ending in a blank.
std::string shortSchedule(int length, bool gui) {
  return std::string("-nolog ") + (gui ? "" : "-gui 0 ") +
         "-verbosity 0 -iteration_length 4 -start_training_at 100 -switch_to_model_based 600 "
         "-simulation_length " + std::to_string(length) + " ";
}

// 'program' args > stdout.txt [2> stderr.txt] < /dev/null
std::string programCommand(const std::string& args, bool captureErr, const std::string& program) {
  return "'" + QVTest::buildProgram(program) + "' " + args + " > stdout.txt" +
         (captureErr ? " 2> stderr.txt" : "") + " < /dev/null";
}

// Runs the program in dir with the given arguments, capturing both streams.
RunResult runProgram(const std::string& dir, const std::string& args, const std::string& program) {
  RunResult r;
  std::string cmd = "cd '" + dir + "' && " + programCommand(args, true, program);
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
