// Every way out of a run keeps what it learned and tells the truth in its status:
// Escape, a halt, a failed save, unwritable or full folders; a running run's
// folder is complete up to its last evaluation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
                               waitForLines("test_mse", 2) + QVTest::escapeInViewScript("invdyn \u2014 arm3"));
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
  // a negative metric learning rate drives the model's numbers out of range after some
  // hundred samples, and a check in the learner (on the run's own thread) stops the run
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, "-nolog -gui 0 -simulation_length 3000 -alpha -1 -threads 1");
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("HALT:")) << r.err;
  size_t lines = readLines(dir + "/movement_data").size();
  EXPECT_GT(lines, 1002u);  // it stopped after training began
  EXPECT_LT(lines, 3002u);  // and before the last step
  EXPECT_GT(readLines(dir + "/train_inputs").size(), 0u);
  expectWholeLines(dir);
}

TEST(ExitPaths, HaltOnALearnerThreadFlushesTheDataFiles) {
  // a negative metric rate makes the model's numbers NaN within a few hundred steps, on
  // every output at once: whichever thread halts first, the run's thread ends the run
  // with one frame and flushes every data file; several runs, as the first halt varies
  for (const char* threads : {"", "-threads 3 ", "", "-threads 3 "}) {
    std::string dir = copyExample("arm3");
    RunResult r = runProgram(dir, std::string("-nolog -gui 0 -alpha -1 ") + threads);
    EXPECT_EQ(1, r.status) << threads << r.err;
    EXPECT_EQ(1, countLines(r.err, "HALT:")) << threads << r.err;
    EXPECT_NE(std::string::npos, r.err.find("HALT:src/lwpr:")) << r.err;
    expectWholeLines(dir);
  }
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

TEST(ExitPaths, ControllerFilesThatCannotBeWrittenFailTheRunNamingTheFile) {
  struct Case {
    std::string file;
    bool asFolder;  // else a link to /dev/full
    std::string args, message;
  } cases[] = {
      {"gains", true, "", "could not open file `gains' for output: Is a directory"},
      {"gains", false, "", "could not write file `gains': No space left on device"},
      {"commanded_accelerations", true, "-composite_control 0 -computed_torque_control 1",
       "could not open file `commanded_accelerations' for output: Is a directory"},
      {"commanded_accelerations", false, "-composite_control 0 -computed_torque_control 1",
       "could not write file `commanded_accelerations': No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.asFolder ? " as a folder" : " on a full device"));
    std::string dir = copyExample("arm3");  // it records its gains
    std::string path = dir + "/" + c.file;
    ASSERT_EQ(0, c.asFolder ? mkdir(path.c_str(), 0755) : symlink("/dev/full", path.c_str()));
    RunResult r = runProgram(dir, shortSchedule(1000) + c.args);
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_EQ(1, countLines(r.err, "src/std/output_file.cpp")) << r.err;  // reported once
  }
}

TEST(ExitPaths, AnswerThatCannotBeWrittenEndsWithStatusOne) {
  std::string dir = copyExample("arm3");
  ASSERT_EQ(0, runProgram(dir, shortSchedule(200)).status);  // a model and inputs to predict
  std::string invdyn = "'" + QVTest::buildProgram("invdyn") + "' ";
  std::string lwpr = "'" + QVTest::buildProgram("lwpr") + "' ";
  for (std::string command :
       {invdyn + "--help", invdyn + "--version", lwpr + "--help", lwpr + "report inverse_model",
        lwpr + "predict inverse_model train_inputs"}) {
    SCOPED_TRACE(command);
    RunResult written = shell(dir, command + " > /dev/null 2> err.txt; echo $?");
    EXPECT_EQ("0\n", written.out) << readFile(dir + "/err.txt");
    RunResult lost = shell(dir, command + " > /dev/full 2> err.txt; echo $?");
    EXPECT_EQ("1\n", lost.out);
    EXPECT_NE(std::string::npos, readFile(dir + "/err.txt")
                                     .find("could not write standard output: No space left on device"))
        << readFile(dir + "/err.txt");
  }
}

// Whether the process sleeps in a write to a full pipe (its kernel wait channel; "0" while it
// runs), or, where the kernel does not tell, true.
bool waitsInPipeWrite(pid_t pid) {
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  if (!(wchan >> where)) return true;
  return where.find("pipe_write") != std::string::npos;
}

// Whether the signal still waits to be taken by the process (its shared pending set).
bool signalPending(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 7, "ShdPnd:") == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

TEST(ExitPaths, SignalWhileStandardOutputWaitsOnAFullPipeLosesNoOutput) {
  // the run's standard output goes into a pipe of one page that nobody reads until the
  // signal has been taken: the program sleeps in a write when it arrives (one thread, so that
  // the signal lands on the thread that writes)
  std::string dir = copyExample("arm3");
  int out[2];
  ASSERT_EQ(0, pipe(out));
  fcntl(out[0], F_SETPIPE_SZ, 4096);
  std::string program = QVTest::buildProgram("invdyn");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    int in = open("/dev/null", O_RDONLY), err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(err, 2);
    execl(program.c_str(), program.c_str(), "-nolog", "-gui", "0", "-iteration_length", "1",
          "-start_training_at", "50", "-simulation_length", "1000000", "-threads", "1",
          (char*)nullptr);
    _exit(127);
  }
  close(out[1]);
  int queued = 0;
  bool waits = false;
  for (int i = 0; i < 6000 && !waits; i++) {  // until the pipe is full and the program waits on it
    usleep(10000);
    waits = ioctl(out[0], FIONREAD, &queued) == 0 && queued > 0 && waitsInPipeWrite(pid);
  }
  ASSERT_TRUE(waits) << queued;
  // the signal is taken while the write waits; only then is the pipe read
  kill(pid, SIGINT);
  for (int i = 0; i < 1000 && signalPending(pid, SIGINT); i++) usleep(10000);
  std::string text;
  char buffer[65536];
  for (ssize_t k; (k = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, (size_t)k);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
  EXPECT_NE(std::string::npos, text.find("\nSaved inv model\n"))
      << text.substr(text.size() > 2000 ? text.size() - 2000 : 0) << readFile(dir + "/stderr.txt");
}

}  // namespace
