// The run log, start-up and end of run, seen from outside: the program and a
// small probe are run in temporary directories and their logs are read back.
#include <gtest/gtest.h>
#include <regex.h>

#include <csignal>
#include <filesystem>
#include <typeinfo>

#include "std/log.h"
#include "test_support.h"

using QVTest::lines;
using QVTest::readFile;
using QVTest::RunResult;
using QVTest::TempDir;

namespace {

// Fits the ctime layout without its newline: weekday, month, day of the month, time, year. The
// class `[ 0-9]` accepts a day below ten padded with a blank.
const std::string date = "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}";
// A loose form: a run of digits, signs, dots and `e`, so "0.25" and "1e-05" pass. The value itself
// is not checked, but "nan" or "inf" would not match.
const std::string number = "[-+0-9.e]+";

// Whether the text holds a match of the POSIX extended expression.
bool contains(const std::string& text, const std::string& expression) {
  // Without REG_NEWLINE, `^` and `$` stand only for the ends of the whole text, not of each line.
  // Expressions that look for a line inside a longer output therefore spell out the newline, as in
  // `(^|\n)`.
  regex_t compiled;
  // An expression that does not compile counts as no match, so a typing error in a pattern shows
  // up as a failed EXPECT_TRUE. Nothing has to be freed on this path.
  if (regcomp(&compiled, expression.c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
  bool found = regexec(&compiled, text.c_str(), 0, nullptr, 0) == 0;
  regfree(&compiled);
  return found;
}

// Whether the whole text matches the expression.
bool matches(const std::string& text, const std::string& expression) {
  // The parentheses keep an alternation inside the anchors: `a|b` would otherwise become `^a|b$`,
  // which accepts "ax".
  return contains(text, "^(" + expression + ")$");
}

// Checks the three banner lines for a program called with args.
void expectBanner(const std::vector<std::string>& log, const std::string& program,
                  const std::string& args) {
  // Guards the indexing below. A failed ASSERT leaves only this helper, not the test that called
  // it, so callers that index further check the size themselves.
  ASSERT_GE(log.size(), 3u);
  // This stamp has another layout than `date`: no weekday, and the year stands before the time.
  EXPECT_TRUE(matches(log[0], "Compiled at:     [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}"))
      << log[0];
  EXPECT_TRUE(matches(log[1], "Execution start: " + date)) << log[1];
  // The call is compared exactly: the program path as it was started, the arguments joined by
  // blanks, then a blank, a backspace and the closing quote.
  EXPECT_EQ(log[2], "Program call:    '" + program + " " + args + " \b'");
}

// Checks the three end-of-run lines at the end of the log.
void expectEndOfRun(const std::vector<std::string>& log) {
  // The lines are counted from the end, so the check does not depend on how many parameter lines
  // the run has logged.
  ASSERT_GE(log.size(), 3u);
  size_t n = log.size();
  EXPECT_TRUE(matches(log[n - 3], "Execution stop:      " + date)) << log[n - 3];
  EXPECT_TRUE(matches(log[n - 2], "Ellapsed real time:  " + number + "sec")) << log[n - 2];
  EXPECT_TRUE(matches(log[n - 1], "Process  user time:   " + number + "sec")) << log[n - 1];
}

// Whether the log has the line.
bool hasLine(const std::vector<std::string>& log, const std::string& line) {
  // The comparison is exact, so the padding blanks of a parameter line have to be given too.
  return std::find(log.begin(), log.end(), line) != log.end();
}

// The four arguments are "test", "-nolog", "-step" and "0.5": the helper puts the first two before
// those given here, which is why "0.5" has index 3.
TEST(RunLog, StartUpStoresTheCommandLineAndEveryAccessGivesTheOneStream) {
  QVTest::useCommandLine({"-step", "0.5"});
  ASSERT_EQ(QV::argCount, 4);
  EXPECT_STREQ(QV::argValues[0], "test");
  EXPECT_STREQ(QV::argValues[3], "0.5");
  // Comparing addresses shows that the call with a name and the call without one return the same
  // stream object.
  std::ostream& first = QV::log("other.log");
  EXPECT_EQ(&first, &QV::log());
  first << "discarded" << std::endl;  // switched off by -nolog: nothing is opened
  EXPECT_FALSE(QVTest::fileExists("other.log"));
  EXPECT_FALSE(QVTest::fileExists("QV.log"));
}

// Counts the calls of the GUI application's end-of-run hook.
static int quits = 0;
static void countQuit() { quits++; }

// EXPECT_EXIT runs the block in a child process, so the hook and the GUI flag set there do not
// reach other tests. The count goes to stderr because that is the text the expression is matched
// against, and its anchors allow no other output there. It is printed after the two direct calls
// and before exit.
TEST(RunLog, EndOfRunHappensOnce) {
  EXPECT_EXIT(
      {
        QVTest::useCommandLine({});
        QV::guiApplicationExists = true;
        QV::guiApplicationQuit = countQuit;
        QV::endOfRun();
        QV::endOfRun();
        std::fprintf(stderr, "quits=%d\n", quits);
        std::exit(0);  // the log's destructor runs it a third time
      },
      testing::ExitedWithCode(0), "^quits=1\n$");
}

// The program, run in a copy of the default experiment folder.
class ProgramRun : public testing::Test {
 protected:
  // googletest builds a new fixture object for each test, so each one starts with its own
  // directory and finds no log from another test.
  TempDir dir;
  const std::string invdyn = QVTest::buildProgram("invdyn");

  // A failed ASSERT in SetUp keeps the test body from running. The check has to come before the
  // path is built, since a std::string cannot be made from a null pointer.
  void SetUp() override {
    const char* source = std::getenv("QV_SOURCE_DIR");
    ASSERT_TRUE(source);
    // The runs write their logs into the working directory, so they use a copy and leave the
    // source folder unchanged.
    std::filesystem::copy(std::string(source) + "/examples/arm3", dir.path(),
                          std::filesystem::copy_options::recursive);
  }
  // Runs the program; without a display, under a virtual X server as the project does.
  RunResult run(const std::vector<std::string>& args) {
    // An empty DISPLAY counts as no display. Where Xvfb is not installed either, the program is
    // started directly.
    const char* display = std::getenv("DISPLAY");
    if ((display && *display) || !QVTest::fileExists("/usr/bin/Xvfb"))
      return QVTest::runProgram(invdyn, args, dir.path());
    // The script takes the program as its first argument and the program's own arguments after it.
    std::vector<std::string> wrapped = {invdyn};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return QVTest::runProgram(QVTest::sourcePath("scripts/with-xvfb.sh"), wrapped, dir.path());
  }
};

// Whether the run ended by a halt: status 1, no signal.
bool aborted(const RunResult& r) { return r.exited && r.status == 1; }

// Whether the process stopped through the check frame for a mistake of the user (status 2).
bool stoppedForUsage(const RunResult& r) { return r.exited && r.status == 2; }

// Whether the step counter lines 0, 1000, 2000 stand in order in the output, and no 3000.
void expectStepCounter(const std::string& out) {
  // Other output lines are ignored. 3000 is collected as well, so that a run going on past its
  // 2500 steps makes the comparison fail; a repeated or misplaced counter line fails it too.
  std::vector<std::string> counted;
  for (const std::string& line : lines(out))
    if (line == "0" || line == "1000" || line == "2000" || line == "3000") counted.push_back(line);
  EXPECT_EQ(counted, (std::vector<std::string>{"0", "1000", "2000"})) << out;
}

}  // namespace

TEST_F(ProgramRun, NoLogRunCountsStepsAndWritesNoLog) {
  RunResult r = run({"-nolog", "-simulation_length", "2500"});
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  expectStepCounter(r.out);
  EXPECT_FALSE(QVTest::fileExists(dir.file("QV.log")));
  // Switching the log off is no error, so stderr must not mention a log file.
  EXPECT_EQ(r.err.find("log-file"), std::string::npos) << r.err;
}

TEST_F(ProgramRun, LogHoldsBannerParametersAndEndOfRun) {
  struct Case {
    std::vector<std::string> args;
    std::string logName, called;
  } cases[] = {
      {{"-simulation_length", "2500"}, "QV.log", "-simulation_length 2500"},
      {{"-log", "run1.txt", "-simulation_length", "2500"}, "run1.txt", "-log run1.txt -simulation_length 2500"},
  };
  // Both cases run in the same directory, one after the other.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.called);
    RunResult r = run(c.args);
    EXPECT_TRUE(r.exited && r.status == 0) << r.err;
    expectStepCounter(r.out);
    std::vector<std::string> log = lines(readFile(dir.file(c.logName)));
    expectBanner(log, invdyn, c.called);
    // Eight is the least a complete log can have here: three banner lines, the config file line,
    // one parameter line and three closing lines.
    ASSERT_GE(log.size(), 8u);
    EXPECT_TRUE(matches(log[3], "opening config file 'QV.cfg'( - failed)?")) << log[3];
    // Names are right-aligned to 20 columns: 16 blanks before the four letters of `step`, and 3
    // before the 17 of `simulation_length` below.
    EXPECT_TRUE(matches(log[4], " {16}step = .+ \\[double\\]( \\(default!\\))?")) << log[4];
    EXPECT_TRUE(hasLine(log, "   simulation_length =  2500 [unsigned int] (cmd line!)"));
    expectEndOfRun(log);
    // Removes the first run's log so that the check after the loop speaks for the second run. In
    // the second round there is nothing to remove, which is no error for this call.
    std::filesystem::remove(dir.file("QV.log"));
  }
  EXPECT_FALSE(QVTest::fileExists(dir.file("QV.log")));  // the second run wrote only run1.txt
}

TEST_F(ProgramRun, LogInMissingDirectoryWarnsTwiceAndRunGoesOn) {
  RunResult r = run({"-log", "nodir/run.log", "-simulation_length", "10"});
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  // The source line in the message is matched as any number, so edits to log.cpp do not break the
  // test.
  EXPECT_TRUE(contains(r.err, "(^|\n)src/std/log\\.cpp:[0-9]+: could not open log-file `nodir/run\\.log' for output\n"))
      << r.err;
  EXPECT_TRUE(contains(r.err, "\nsrc/std/log\\.cpp:[0-9]+:  -- use `-nolog' or `-log' option to specify the log file\n"))
      << r.err;
  // The first counter line shows that the steps began in spite of the warnings; the next check
  // shows that no log under the default name took the place of the requested one.
  EXPECT_TRUE(hasLine(lines(r.out), "0")) << r.out;
  EXPECT_FALSE(QVTest::fileExists(dir.file("QV.log")));
}

TEST_F(ProgramRun, LogThatCannotBeWrittenIsWarnedAboutAndRunGoesOn) {
  // On Linux /dev/full can be opened but refuses every write for lack of space, so this reaches
  // the write error rather than the open error of the test above.
  RunResult r = run({"-log", "/dev/full", "-simulation_length", "10"});
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  EXPECT_TRUE(contains(r.err, "(^|\n)src/std/log\\.cpp:[0-9]+: could not write log-file `/dev/full'\n"))
      << r.err;
}

TEST_F(ProgramRun, StoppedRunHasNoEndOfRunLines) {
  // stopped during its steps (a learner made to diverge): the log is there, without its
  // closing lines
  RunResult r = run({"-alpha", "-1", "-threads", "1", "-simulation_length", "3000"});
  EXPECT_TRUE(aborted(r)) << r.status << " " << r.signal;
  // The parameter line for `alpha` was written before the halt, so its presence shows that the log
  // was kept, while the closing lines are absent.
  std::string log = readFile(dir.file("QV.log"));
  EXPECT_NE(log.find("alpha"), std::string::npos) << log;
  EXPECT_EQ(log.find("Execution stop:"), std::string::npos);

  // stopped by a setting at start-up: the run leaves no log
  std::filesystem::remove(dir.file("QV.log"));
  // Unlike the halt above, which gives status 1, an unreadable setting gives status 2.
  r = run({"-step", "abc"});
  EXPECT_TRUE(stoppedForUsage(r)) << r.status << " " << r.signal;
  EXPECT_NE(r.err.find(" --- setting `step': `abc' on the command line is not a number --- \n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(QVTest::fileExists(dir.file("QV.log")));
}

// The probe, run in an empty directory.
class ProbeRun : public testing::Test {
 protected:
  // The directory starts empty, so a run finds no config file unless the test writes one first.
  TempDir dir;
  const std::string probe = QVTest::buildProgram("tests/param_probe");

  RunResult run(const std::vector<std::string>& args) {
    return QVTest::runProgram(probe, args, dir.path());
  }
};

TEST_F(ProbeRun, OneLogLinePerParameterWithValueTypeAndOrigin) {
  // The four settings use different separators: an equals sign, a blank, and a colon with a blank.
  QVTest::writeFile(dir.file("QV.cfg"), "step = 0.01\ndisplay_gl 1\ngains: <1:3 1 2 3>\niteration_length 5\n");
  // Words before the first one starting with '-' are parameters to read, in this order; the rest
  // are library options. A default after '=' is used only if neither the command line nor the file
  // has the setting: `simulation_length` falls back to 20000, while `verbosity` takes 7 instead of
  // its default 1.
  RunResult r = run({"double:step", "unsigned:simulation_length=20000", "bool:display_gl",
                     "long:iteration_length=40", "int:verbosity=1", "text:dcgF=arm3", "array:gains",
                     "unsigned:start_recording_movie_at=1000", "double:step",
                     "-iteration_length", "30", "-verbosity", "7"});
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  EXPECT_EQ(r.out,
            "step=0.01\nsimulation_length=20000\ndisplay_gl=1\niteration_length=30\nverbosity=7\n"
            "dcgF=arm3\ngains=<1:3 1 2 3>\nstart_recording_movie_at=1000\nstep=0.01\n");
  std::vector<std::string> log = lines(readFile(dir.file("QV.log")));
  // Three banner lines, the ten lines expected below and three closing lines.
  ASSERT_EQ(log.size(), 16u);
  // Scalar values are right-aligned to five columns. `start_recording_movie_at` has 24 letters,
  // more than the 20 columns for names, and is written whole without padding. The type name of
  // std::string is taken from typeid because it differs between compilers.
  std::vector<std::string> expected = {
      "opening config file 'QV.cfg'",
      "                step =  0.01 [double]",
      "   simulation_length = 20000 [unsigned int] (default!)",
      "          display_gl =     1 [bool]",
      "    iteration_length =    30 [long] (cmd line!)",  // also in the file: the command line wins
      "           verbosity =     7 [int] (cmd line!)",
      "                dcgF =  arm3 [" + std::string(typeid(std::string).name()) + "] (default!)",
      "               gains =   <1:3 1 2 3> [class QV::Array<double>]",
      "start_recording_movie_at =  1000 [unsigned int] (default!)",
      "                step =  0.01 [double]",  // a second object reads and logs again
  };
  // The banner and the closing lines hold times that change from run to run, so they are cut off
  // before the exact comparison.
  EXPECT_EQ(std::vector<std::string>(log.begin() + 3, log.end() - 3), expected);
  expectEndOfRun(log);
}

TEST_F(ProbeRun, ConfigurationFileLine) {
  QVTest::writeFile(dir.file("my.cfg"), "step 0.5\n");
  RunResult r = run({"double:step", "-cfg", "my.cfg"});
  EXPECT_EQ(r.out, "step=0.5\n");
  std::vector<std::string> log = lines(readFile(dir.file("QV.log")));
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[3], "opening config file 'my.cfg'");
  EXPECT_EQ(log[4], "                step =   0.5 [double]");

  // Without -cfg the default name is tried, and this directory has no such file. The log is then
  // found with the new content at the same positions, so a run starts its log afresh instead of
  // appending to the old one.
  r = run({"double:step=2"});
  log = lines(readFile(dir.file("QV.log")));
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[3], "opening config file 'QV.cfg' - failed");
  EXPECT_EQ(log[4], "                step =     2 [double] (default!)");
}

TEST_F(ProbeRun, MandatoryParameterStopsWithPartialLogLine) {
  QVTest::writeFile(dir.file("other.cfg"), "");
  RunResult r = run({"array:gains", "-cfg", "other.cfg", "-log", "run1.txt"});
  EXPECT_TRUE(stoppedForUsage(r)) << r.status << " " << r.signal;
  // The message names the default config file even though this run read other.cfg.
  EXPECT_NE(r.err.find("could not initialize parameter `gains': parameter has no default;\n     either "
                       "use command option `-gains ...' or specify `gains= ...' in the config file "
                       "`QV.cfg' --- \n"),
            std::string::npos)
      << r.err;
  std::vector<std::string> log = lines(readFile(dir.file("run1.txt")));
  // Three banner lines, the config file line and the unfinished parameter line. The name is logged
  // before the value is found, so the log shows which parameter stopped the run; no closing lines
  // follow.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[3], "opening config file 'other.cfg'");
  EXPECT_EQ(log[4], "               gains = ");
}

TEST_F(ProbeRun, FileOpeningUtilitiesLogEveryFile) {
  // The order matters: the last word reads the file that the first one has written. The failed
  // output file in between only gives a warning, and the run goes on to status 0.
  RunResult r = run({"out:data.txt", "out:nodir/data.txt", "in:data.txt"});
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  EXPECT_EQ(r.out, "output data.txt good=1\noutput nodir/data.txt good=0\ninput data.txt good=1\n");
  // The whole of stderr is matched, so this one warning is all the run may print there.
  EXPECT_TRUE(matches(r.err, "src/std/log\\.cpp:[0-9]+: could not open file `nodir/data\\.txt' for output\n"))
      << r.err;
  EXPECT_EQ(readFile(dir.file("data.txt")), "written\n");
  std::vector<std::string> log = lines(readFile(dir.file("QV.log")));
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log[3], "opening output file `data.txt'");
  EXPECT_EQ(log[4], "opening output file `nodir/data.txt'");
  EXPECT_EQ(log[5], "opening input file `data.txt'");

  // An input file that cannot be opened halts the run with status 1, unlike an output file.
  r = run({"in:missing.txt"});
  EXPECT_TRUE(aborted(r)) << r.status << " " << r.signal;
  EXPECT_TRUE(matches(r.err, "HALT:src/std/log\\.cpp:[0-9]+:\n --- could not open file `missing\\.txt' for input --- \n"))
      << r.err;
  log = lines(readFile(dir.file("QV.log")));
  // The line is logged before the file is opened, so it is there for a failed attempt too, and it
  // is the last one because the halt leaves out the closing lines.
  EXPECT_EQ(log.back(), "opening input file `missing.txt'");
}

TEST_F(ProbeRun, NoLogWritesNothing) {
  RunResult r = run({"double:step=1", "out:data.txt", "-nolog"});
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  // The directory has no QV.cfg either, so this also shows that a missing default config file
  // gives no message on stderr.
  EXPECT_EQ(r.err, "");
  std::vector<std::string> files;
  for (auto& entry : std::filesystem::directory_iterator(dir.path()))
    files.push_back(entry.path().filename().string());
  // The iterator's order is unspecified, but with a single expected entry no sorting is needed.
  // Any log file, under whatever name, would make the lists differ.
  EXPECT_EQ(files, std::vector<std::string>{"data.txt"});
}
