// Every way out of a run keeps what it learned and tells the truth in its status:
// Escape, a halt, a failed save, unwritable or full folders; a running run's
// folder is complete up to its last evaluation.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "run_support.h"

namespace {

const char* dataFiles[] = {"movement_data", "train_inputs", "train_targets", "test_inputs",
                           "test_targets",  "test_predictions", "test_mse", "test_nmse",
                           "report",        "gains"};

// Standard output and the exit status of a shell script run in dir.
RunResult shell(const std::string& dir, const std::string& script) {
  QVTest::RunResult r = QVTest::runProgram("/bin/sh", {"-c", script}, dir);
  return RunResult{r.exited ? r.status : -1, r.out, r.err};
}

// Number of lines of text that start with prefix.
int countLines(const std::string& text, const std::string& prefix) {
  int count = 0;
  for (const std::string& line : QVTest::lines(text))
    if (line.compare(0, prefix.size(), prefix) == 0) count++;
  return count;
}

// Every data file of the folder that has text ends with a whole line, and every
// movement_data line has its 39 values.
void expectWholeLines(const std::string& dir) {
  for (const char* f : dataFiles) {
    std::string text = readFile(dir + "/" + f);
    if (!text.empty()) {
      EXPECT_EQ('\n', text.back()) << f;
    }
  }
  for (const std::string& line : readLines(dir + "/movement_data"))
    ASSERT_EQ(39u, numbers(line).size()) << line;
}

// The shell loop that waits (at most a minute) until file has count lines.
std::string waitForLines(const std::string& file, int count) {
  return "i=0; while [ \"$(cat " + file + " 2>/dev/null | wc -l)\" -lt " + std::to_string(count) +
         " ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n";
}

TEST(ExitPaths, EscapeEndsTheRunLikeTheFirstSignal) {
  if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  std::string dir = copyExample("arm3");
  std::string args =
      "-verbosity 0 -iteration_length 4 -start_training_at 100 -switch_to_model_based 600 "
      "-simulation_length 1000000 -display_gl 1 -record_movie 1 -start_recording_movie_at 100 "
      "-stop_recording_movie_at 1000000";
  RunResult r = shell(dir, "'" + QVTest::buildProgram("invdyn") + "' " + args +
                               " > stdout.txt 2> stderr.txt < /dev/null & pid=$!\n" +
                               waitForLines("test_mse", 2) + QVTest::escapeInViewScript());
  std::string out = readFile(dir + "/stdout.txt");
  ASSERT_EQ("0\n", r.out) << readFile(dir + "/stderr.txt");
  EXPECT_EQ(1, countLines(out, "quit"));
  EXPECT_NE(std::string::npos, out.find("quit\n")) << out;
  EXPECT_NE(std::string::npos, out.find("stoping to record\n\nSaving inv model\n"));
  EXPECT_NE(std::string::npos, out.find("\nSaved inv model\n"));
  // every evaluation is in the files, the model reads back, the lines are whole
  int evaluations = countLines(out, "End of iteration ");
  EXPECT_GE(evaluations, 2);
  EXPECT_EQ((size_t)evaluations, readLines(dir + "/test_mse").size());
  EXPECT_EQ((size_t)evaluations, readLines(dir + "/test_nmse").size());
  RunResult report = runProgram(dir, "report inverse_model", "lwpr");
  EXPECT_EQ(0, report.status) << report.err;
  EXPECT_NE(std::string::npos, report.out.find("LWPR report:\n inDim=9 outDim=3"));
  expectWholeLines(dir);
  // the movie has its index: a frame every fourth step after step 100 up to the last one
  size_t lastStep = readLines(dir + "/movement_data").size() - 2;
  RunResult probe = shell(dir, "ffprobe -v error -count_frames -select_streams v -show_entries "
                               "stream=nb_read_frames -of csv=p=0 tmp.avi");
  EXPECT_EQ(std::to_string(lastStep / 4 - 25) + "\n", probe.out) << probe.err;
  // the log's closing lines
  std::string log = readFile(dir + "/QV.log");
  EXPECT_NE(std::string::npos, log.find("Execution stop:"));
  EXPECT_NE(std::string::npos, log.find("Process  user time:"));
}

TEST(ExitPaths, RunningRunsFolderHoldsItsEvaluationsForThePlotTool) {
  std::string dir = copyExample("arm3");
  ASSERT_EQ(0, mkdir((dir + "/snapshot").c_str(), 0755));
  RunResult r = shell(dir, "'" + QVTest::buildProgram("invdyn") +
                               "' -nolog -gui 0 -verbosity 0 -simulation_length 1000000 "
                               "> stdout.txt 2> stderr.txt < /dev/null & pid=$!\n" +
                               waitForLines("test_mse", 2) +
                               "cp test_mse test_nmse test_predictions report snapshot/\n"
                               "/usr/bin/python3 '" + QVTest::sourcePath("/tools/plot") +
                               "' . > plot.txt 2>&1; echo plot $?\n"
                               "kill -0 $pid && echo running\n"
                               "kill -TERM $pid; wait $pid; echo status $?\n");
  EXPECT_EQ("plot 0\nrunning\nstatus 143\n", r.out) << readFile(dir + "/plot.txt");
  // what the folder held while the run went on: two whole evaluations
  std::vector<std::string> nmse = readLines(dir + "/snapshot/test_nmse");
  ASSERT_GE(nmse.size(), 2u);
  for (const std::string& line : nmse) EXPECT_EQ(3u, numbers(line).size()) << line;
  EXPECT_EQ('\n', readFile(dir + "/snapshot/test_predictions").back());
  EXPECT_NE(std::string::npos, readFile(dir + "/snapshot/report").find("End of iteration 2\n"));
  EXPECT_GT(readFile(dir + "/plots/nmse.png").size(), 1000u) << readFile(dir + "/plot.txt");
}

TEST(ExitPaths, FailedSaveKeepsTheOldModelAndEndsWithStatusOne) {
  std::string dir = copyExample("arm3");
  QVTest::writeFile(dir + "/inverse_model", "the previous model\n");
  ASSERT_EQ(0, mkdir((dir + "/inverse_model.tmp").c_str(), 0755));
  RunResult r = runProgram(dir, shortSchedule(200));
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("could not open file `inverse_model.tmp' for output: Is a directory"))
      << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Saving inv model\n"));
  EXPECT_EQ(std::string::npos, r.out.find("Saved inv model"));
  EXPECT_EQ("the previous model\n", readFile(dir + "/inverse_model"));
  EXPECT_EQ(202u, readLines(dir + "/movement_data").size());  // the rest of the run is there
}

TEST(ExitPaths, HaltFlushesTheDataFiles) {
  // the model is asked at step 501, before its first sample
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, "-nolog -gui 0 -simulation_length 2000 -switch_to_model_based 500 "
                                "-start_training_at 1000");
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos, r.err.find("1D range error")) << r.err;
  EXPECT_EQ(502u, readLines(dir + "/movement_data").size());  // the initial line, steps 0 .. 500
  expectWholeLines(dir);
}

TEST(ExitPaths, ModelToolLeavesTheRunsLogAlone) {
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, "-gui 0 -verbosity 0 -simulation_length 300");
  ASSERT_EQ(0, r.status) << r.err;
  std::string log = readFile(dir + "/QV.log");
  ASSERT_NE(std::string::npos, log.find("Execution stop:"));
  RunResult report = runProgram(dir, "report inverse_model", "lwpr");
  EXPECT_EQ(0, report.status) << report.err;
  EXPECT_EQ(log, readFile(dir + "/QV.log"));
}

TEST(ExitPaths, NegativeScheduleSettings) {
  // a negative switch step: the model never takes over, the run goes to its end
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, "-nolog -gui 0 -verbosity 0 -simulation_length 1200 "
                                "-start_training_at 100 -iteration_length 4 "
                                "-switch_to_model_based -1");
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<std::string> movement = readLines(dir + "/movement_data");
  EXPECT_EQ(1202u, movement.size());
  for (const std::string& line : movement)
    for (int i = 27; i < 30; i++) ASSERT_EQ(0.0, numbers(line)[i]) << line;  // no model torque
  EXPECT_EQ(1u, readLines(dir + "/gains").size());  // and no annealing

  // a negative start of training is refused at start-up
  dir = copyExample("arm3");
  r = runProgram(dir, "-nolog -gui 0 -start_training_at -5");
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos, r.err.find("setting `start_training_at' must not be negative"))
      << r.err;
}

TEST(ExitPaths, LoadedModelMustFitTheRobot) {
  // the seven-joint arm's model offered to the three-joint arm
  std::string arm7 = copyExample("arm7");
  ASSERT_EQ(0, runProgram(arm7, shortSchedule(200)).status);
  std::string dir = copyExample("arm3");
  QVTest::writeFile(dir + "/movement_data", "an earlier run\n");
  RunResult r = runProgram(dir, "-nolog -gui 0 -load_model '" + arm7 + "/inverse_model'");
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos, r.err.find("/inverse_model' has 21 inputs and 7 outputs; the robot "
                                          "`arm3' needs 9 inputs and 3 outputs"))
      << r.err;
  EXPECT_EQ("an earlier run\n", readFile(dir + "/movement_data"));  // not touched
}

// The model file with every output's receptive fields repeated times times.
std::string repeatedFields(const std::string& model, int times) {
  std::string out;
  size_t at = model.find("0th output dim, #rfs=");
  out = model.substr(0, at);
  for (int o = 0; at != std::string::npos; o++) {
    size_t countAt = at + std::to_string(o).size() + std::string("th output dim, #rfs=").size();
    size_t lineEnd = model.find('\n', countAt);
    int count = std::stoi(model.substr(countAt, lineEnd - countAt));
    size_t next = model.find(std::to_string(o + 1) + "th output dim, #rfs=", lineEnd);
    std::string fields = model.substr(lineEnd + 1, next == std::string::npos ? next : next - lineEnd - 1);
    out += std::to_string(o) + "th output dim, #rfs=" + std::to_string(count * times) + "\n";
    for (int k = 0; k < times; k++) out += fields;
    at = next;
  }
  return out;
}

TEST(ExitPaths, SignalWhileTheModelLoadsLeavesTheDataFilesAlone) {
  // a model that takes a while to read: some 30 MB of receptive fields
  std::string dir = copyExample("arm3");
  ASSERT_EQ(0, runProgram(dir, shortSchedule(1200)).status);
  std::string model = readFile(dir + "/inverse_model");
  QVTest::writeFile(dir + "/big", repeatedFields(model, (int)(30e6 / model.size()) + 1));
  QVTest::writeFile(dir + "/movement_data", "an earlier run\n");
  std::string trainInputs = readFile(dir + "/train_inputs");
  ASSERT_FALSE(trainInputs.empty());
  RunResult r = shell(dir, "'" + QVTest::buildProgram("invdyn") +
                               "' -gui 0 -verbosity 0 -load_model big > stdout.txt 2> stderr.txt "
                               "< /dev/null & pid=$!\n"
                               "i=0; until grep -q \"opening input file \\`big'\" QV.log 2>/dev/null "
                               "|| [ $i -gt 600 ]; do sleep 0.01; i=$((i+1)); done\n"
                               "kill -TERM $pid; wait $pid; echo $?\n");
  EXPECT_EQ("143\n", r.out) << readFile(dir + "/stderr.txt");
  EXPECT_EQ("an earlier run\n", readFile(dir + "/movement_data"));
  EXPECT_EQ(trainInputs, readFile(dir + "/train_inputs"));
  std::string out = readFile(dir + "/stdout.txt");
  EXPECT_EQ(std::string::npos, out.find("Saving inv model")) << out;
  EXPECT_NE(std::string::npos, readFile(dir + "/QV.log").find("Execution stop:"));
}

// A small tmpfs mounted over a folder for the test's life, or a note why not.
struct SmallFileSystem {
  std::string path, why;
  bool mounted = false;
  SmallFileSystem(const std::string& dir, const char* size) : path(dir + "/fs") {
    mkdir(path.c_str(), 0755);
    std::string options = std::string("size=") + size;
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted) why = std::string("cannot mount a tmpfs here (needs root): ") + strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
};

// Runs the program in folder with its two output streams written to elsewhere.
RunResult runWithStreamsIn(const std::string& folder, const std::string& args,
                           const std::string& elsewhere) {
  std::string cmd = "cd '" + folder + "' && '" + QVTest::buildProgram("invdyn") + "' " + args +
                    " > '" + elsewhere + "/out.txt' 2> '" + elsewhere + "/err.txt' < /dev/null";
  int raw = std::system(cmd.c_str());
  return RunResult{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(elsewhere + "/out.txt"),
                   readFile(elsewhere + "/err.txt")};
}

TEST(ExitPaths, FullDiskEndsTheRunWithStatusOneNamingTheFile) {
  std::string dir = copyExample("arm3");
  SmallFileSystem fs(dir, "600k");
  if (!fs.mounted) GTEST_SKIP() << fs.why;
  ASSERT_EQ(0, std::system(("cp '" + dir + "/arm3' '" + dir + "/QV.cfg' '" + fs.path + "/'").c_str()));
  RunResult r = runWithStreamsIn(fs.path, "-nolog -gui 0 -verbosity 0 -simulation_length 20000", dir);
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("could not write file `movement_data': No space left on device"))
      << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("Saved inv model"));
}

TEST(ExitPaths, ReadOnlyFolderEndsTheRunWithStatusOneNamingTheFirstFile) {
  std::string dir = copyExample("arm3");
  SmallFileSystem fs(dir, "1m");
  if (!fs.mounted) GTEST_SKIP() << fs.why;
  ASSERT_EQ(0, std::system(("cp '" + dir + "/arm3' '" + dir + "/QV.cfg' '" + fs.path + "/'").c_str()));
  ASSERT_EQ(0, mount(nullptr, fs.path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr));
  RunResult r = runWithStreamsIn(fs.path, "-gui 0 -verbosity 0 -simulation_length 100", dir);
  EXPECT_EQ(1, r.status);
  const std::string &err = r.err, &out = r.out;
  EXPECT_NE(std::string::npos,
            err.find("could not open file `movement_data' for output: Read-only file system"))
      << err;
  EXPECT_EQ(1, countLines(err, "src/std/output_file.cpp"));  // reported once, then the end of run
  EXPECT_EQ(std::string::npos, out.find("Saved inv model"));
  EXPECT_EQ(std::string::npos, out.find("\n0\n"));  // no step ran
}

}  // namespace
