#include "test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "std/log.h"

namespace QVTest {

// Creates the directory.
TempDir::TempDir() {
  char name[] = "/tmp/qv_test_XXXXXX";
  const char* made = mkdtemp(name);
  if (made) dir = made;
}

// Removes the directory with its content.
TempDir::~TempDir() {
  std::error_code ignored;
  if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}

// Writes text to a file, replacing it.
void writeFile(const std::string& name, const std::string& text) {
  std::ofstream os(name, std::ios::out | std::ios::trunc | std::ios::binary);
  os << text;
}

// The whole content of a file.
std::string readFile(const std::string& name) {
  std::ifstream is(name, std::ios::in | std::ios::binary);
  std::ostringstream s;
  s << is.rdbuf();
  return s.str();
}

// Whether the name exists.
bool fileExists(const std::string& name) { return std::filesystem::exists(name); }

// Stores "test -nolog args..." and runs the start-up with it.
void useCommandLine(const std::vector<std::string>& args) {
  static std::vector<std::vector<std::string>> texts;  // kept for the process
  static std::vector<std::vector<char*>> pointers;
  texts.push_back({"test", "-nolog"});
  texts.back().insert(texts.back().end(), args.begin(), args.end());
  pointers.emplace_back();
  for (std::string& t : texts.back()) pointers.back().push_back(&t[0]);
  pointers.back().push_back(nullptr);
  QV::startup((int)texts.back().size(), pointers.back().data());
}

// Escapes the characters that POSIX extended expressions treat specially.
std::string literal(const std::string& text) {
  std::string r;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) r.push_back('\\');
    r.push_back(c);
  }
  return r;
}

// Forks, redirects the output streams into files and executes the program.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd) {
  TempDir capture;
  std::string outName = capture.file("stdout"), errName = capture.file("stderr");
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& t : argvText) argv.push_back(&t[0]);
  argv.push_back(nullptr);

  RunResult r;
  std::signal(SIGCHLD, SIG_DFL);  // an inherited "ignore" would reap the child before waitpid
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    r.exited = WIFEXITED(status);
    if (r.exited) r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  }
  r.out = readFile(outName);
  r.err = readFile(errName);
  return r;
}

// The folder named by the environment variable (or ".") + "/" + relative.
static std::string under(const char* variable, const std::string& relative) {
  const char* dir = std::getenv(variable);
  return std::string(dir ? dir : ".") + "/" + relative;
}

// QV_BINARY_DIR + "/" + relative.
std::string buildProgram(const std::string& relative) { return under("QV_BINARY_DIR", relative); }

// QV_SOURCE_DIR + "/" + relative.
std::string sourcePath(const std::string& relative) { return under("QV_SOURCE_DIR", relative); }

// Splits at line ends.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> r;
  std::istringstream is(text);
  for (std::string line; std::getline(is, line);) r.push_back(line);
  return r;
}

// The Escape lines: a search with --all (xdotool's default matches any one condition, so a pid
// and a title would also find every other program's view), again until it finds the view (a
// search dies of the X error when some other program's window goes away while it walks the
// window tree), one key event, the wait. The title is matched whole, its regular-expression
// characters taken literally.
std::string escapeInViewScript(const std::string& title) {
  std::string pattern = "^";
  for (char c : title) {
    if (std::strchr(".[]()*+?{}|^$\\", c)) pattern += '\\';
    pattern += c;
  }
  return "wid=; for i in $(seq 600); do "
         "wid=$(xdotool search --all --onlyvisible --pid $pid --name '" + pattern + "$' "
         "2>/dev/null | head -1); "
         "[ -n \"$wid\" ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
         "[ -n \"$wid\" ] && xdotool key --window $wid Escape\n"
         "for i in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
         "kill -0 $pid 2>/dev/null && kill -TERM $pid\n"
         "wait $pid; echo $?\n";
}

}  // namespace QVTest
