// Running the program in a fresh copy of an example folder and reading its files.
#pragma once

#include <string>
#include <vector>

#include "test_support.h"

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
};

// A fresh temporary folder holding a copy of examples/<example>; the folder and
// everything the run wrote in it are removed when the test program ends.
std::string copyExample(const std::string& example);

// A short schedule: iterations of 400 steps, training from step 100, the switch at step 600,
// no log and no model messages; without the GUI unless gui is set.
std::string shortSchedule(int length, bool gui = false);

// The shell command that runs a program of the build with args, standard output into
// stdout.txt, standard error into stderr.txt (unless captureErr is cleared), no input.
std::string programCommand(const std::string& args, bool captureErr = true,
                           const std::string& program = "invdyn");

// Runs build/invdyn in dir with the given arguments.
RunResult runProgram(const std::string& dir, const std::string& args,
                     const std::string& program = "invdyn");

// The lines of a file.
std::vector<std::string> readLines(const std::string& path);

using QVTest::readFile;

// The whitespace-separated numbers of one line.
std::vector<double> numbers(const std::string& line);
