#include "run_support.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

// The project's source and build folders, as the test runner passes them.
static std::string sourceDir() { return std::getenv("QV_SOURCE_DIR"); }
static std::string binaryDir() { return std::getenv("QV_BINARY_DIR"); }

// A fresh temporary folder holding a copy of examples/<example>.
std::string copyExample(const std::string& example) {
  char tmpl[] = "/tmp/invdyn_run_XXXXXX";
  std::string dir = mkdtemp(tmpl);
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
  std::ifstream is(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(is, line)) lines.push_back(line);
  return lines;
}

// The whitespace-separated numbers of one line.
std::vector<double> numbers(const std::string& line) {
  std::istringstream is(line);
  std::vector<double> v;
  double x;
  while (is >> x) v.push_back(x);
  return v;
}

// The whole content of a file.
std::string readFile(const std::string& path) {
  std::ifstream is(path);
  std::stringstream ss;
  ss << is.rdbuf();
  return ss.str();
}
