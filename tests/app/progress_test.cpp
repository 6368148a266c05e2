// The progress line: shown on standard error only when it is a terminal, and
// standard output stays the same either way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "run_support.h"

namespace {

// Runs the program in dir with standard output into stdout.txt and standard error
// on a pseudo terminal; returns what the terminal received.
std::string runWithTerminal(const std::string& dir, const std::string& args) {
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    std::string cmd = "exec " + programCommand(args, false);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
    _exit(127);
  }
  std::string terminal;
  char buf[4096];
  ssize_t n;
  while ((n = read(master, buf, sizeof buf)) > 0) terminal.append(buf, n);
  int status;
  waitpid(pid, &status, 0);
  close(master);
  return terminal;
}

TEST(Progress, OnlyATerminalGetsTheLineAndStandardOutputIsUnchanged) {
  const std::string args = "-nolog -gui 0 -verbosity 0 -simulation_length 3000";
  std::string piped = copyExample("arm3");
  RunResult r = runProgram(piped, args);
  ASSERT_EQ(0, r.status);
  EXPECT_EQ(std::string::npos, r.err.find("step "));  // nothing on a file

  std::string onTerminal = copyExample("arm3");
  std::string terminal = runWithTerminal(onTerminal, args);
  EXPECT_NE(std::string::npos, terminal.find("\rstep ")) << terminal;
  EXPECT_NE(std::string::npos, terminal.find("step 3000/3000"));
  EXPECT_EQ(readFile(piped + "/stdout.txt"), readFile(onTerminal + "/stdout.txt"));
}

}  // namespace
