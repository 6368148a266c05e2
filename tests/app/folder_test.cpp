// One folder, one run: a second run in a running run's folder stops before it touches
// anything, and a start-up that fails (a setting, a file, a signal) leaves the folder holding
// a previous run's files byte for byte as it found them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "run_support.h"

namespace {

// Every file of the folder with its bytes, but the two that the test's own redirections write.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::string name = std::filesystem::relative(entry.path(), dir).string();
    if (name == "stdout.txt" || name == "stderr.txt") continue;
    files[name] = entry.is_regular_file() ? readFile(entry.path().string()) : "(folder)";
  }
  return files;
}

// Standard output and the exit status of a shell script run in dir.
RunResult shell(const std::string& dir, const std::string& script) {
  QVTest::RunResult r = QVTest::runProgram("/bin/sh", {"-c", script}, dir);
  return RunResult{r.exited ? r.status : -1, r.out, r.err};
}

// The folder's name as the kernel gives it to the running program.
std::string resolved(const std::string& dir) {
  char* name = realpath(dir.c_str(), nullptr);
  std::string text = name ? name : dir;
  free(name);
  return text;
}

// A folder after a whole composite run with its log, annealed gains and model, and files of
// the kinds that only other runs make (computed torque, a movie), so that any file a failed
// start-up would truncate is there to be truncated.
std::string folderOfAPreviousRun() {
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, "-gui 0 -verbosity 0 -iteration_length 4 -start_training_at 100 "
                                "-switch_to_model_based 600 -simulation_length 2000");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_GT(readLines(dir + "/gains").size(), 1u);  // the first record and the annealings
  QVTest::writeFile(dir + "/commanded_accelerations", "an earlier computed-torque run\n");
  QVTest::writeFile(dir + "/tmp.avi", "an earlier movie\n");
  QVTest::writeFile(dir + "/broken_model", "garbage\n");
  return dir;
}

// The model file with every output's receptive fields repeated times times (without the variance
// sums that follow them, a file that loads as well).
std::string repeatedFields(const std::string& saved, int times) {
  std::string model = saved.substr(0, saved.find("variance sums:"));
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

TEST(Folder, FailedStartUpLeavesEveryFileOfThePreviousRunAsItWas) {
  std::string dir = folderOfAPreviousRun();
  std::map<std::string, std::string> before = snapshot(dir);
  ASSERT_NE(std::string::npos, before["QV.log"].find("Execution stop:"));
  struct Case {
    std::string args, message;
    bool needsDisplay;
  } cases[] = {
      {"-simulation_lenght 20000", "unknown setting `-simulation_lenght'", false},
      {"-gains_p '[30 30]'", "setting `gains_p' has 2 values", false},
      {"-step abc", "step", false},
      {"-iteration_length 0", "setting `iteration_length' must be positive", false},
      {"-dcgF nosuchrobot", "could not open file `nosuchrobot' for input", false},
      {"-load_model nosuchmodel", "could not open file `nosuchmodel' for input", false},
      {"-load_model broken_model", "model file `broken_model'", false},
      {"-log other.log -step abc", "step", false},
      {"-nolog -start_training_at -5", "start_training_at", false},
      // the view is up and the movie asked for when the last setting fails
      {"-gui 1 -display_gl 1 -record_movie 1 -simulation_lenght 5",
       "unknown setting `-simulation_lenght'", true},
  };
  bool display = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
  for (const Case& c : cases) {
    if (c.needsDisplay && !display) continue;
    SCOPED_TRACE(c.args);
    RunResult r = runProgram(dir, (c.needsDisplay ? "" : "-gui 0 ") + c.args);
    EXPECT_NE(0, r.status);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("Saving inv model")) << r.out;
    std::map<std::string, std::string> after = snapshot(dir);
    EXPECT_EQ(before.size(), after.size());
    for (const auto& file : before) EXPECT_TRUE(after[file.first] == file.second) << file.first;
    for (const auto& file : after) EXPECT_TRUE(before.count(file.first)) << "new: " << file.first;
  }
}

TEST(Folder, SignalWhileTheModelLoadsLeavesEveryFileAsItWas) {
  // a model that takes a while to read: some 30 MB of receptive fields
  std::string dir = folderOfAPreviousRun();
  std::string model = readFile(dir + "/inverse_model");
  QVTest::writeFile(dir + "/big", repeatedFields(model, (int)(30e6 / model.size()) + 1));
  std::map<std::string, std::string> before = snapshot(dir);
  RunResult r = shell(dir, "'" + QVTest::buildProgram("invdyn") +
                               "' -gui 0 -verbosity 0 -load_model big > stdout.txt 2> stderr.txt "
                               "< /dev/null & pid=$!\n"
                               // until the program has the model open
                               "i=0; until ls -l /proc/$pid/fd 2>/dev/null | grep -q '/big$' "
                               "|| [ $i -gt 600 ]; do sleep 0.01; i=$((i+1)); done\n"
                               "kill -INT $pid; wait $pid; echo $?\n");
  EXPECT_EQ("130\n", r.out) << readFile(dir + "/stderr.txt");
  EXPECT_EQ(std::string::npos, readFile(dir + "/stdout.txt").find("Saving inv model"));
  std::map<std::string, std::string> after = snapshot(dir);
  EXPECT_EQ(before.size(), after.size());
  for (const auto& file : before) EXPECT_TRUE(after[file.first] == file.second) << file.first;
}

TEST(Folder, SecondRunInARunningRunsFolderStopsAndTouchesNothing) {
  std::string dir = copyExample("arm3");
  std::string invdyn = "'" + QVTest::buildProgram("invdyn") + "' -gui 0 -verbosity 0 ";
  RunResult r = shell(dir, invdyn + "-simulation_length 1000000 > first.txt 2>&1 < /dev/null & "
                                    "pid=$!\n"
                                    "i=0; until [ -s test_mse ] || [ $i -gt 1200 ]; do sleep 0.05; "
                                    "i=$((i+1)); done\n"
                                    "echo first $pid\n" +
                                    invdyn + "-log second.log -simulation_length 300 "
                                    "> second.txt 2>&1 < /dev/null\n"
                                    "echo second $?\n"
                                    "kill -TERM $pid; wait $pid; echo first ended $?\n");
  std::vector<std::string> said = QVTest::lines(r.out);
  ASSERT_EQ(3u, said.size()) << r.out;
  std::string pid = said[0].substr(6);
  EXPECT_EQ("second 2", said[1]);
  EXPECT_EQ("first ended 143", said[2]);
  std::string second = readFile(dir + "/second.txt");
  EXPECT_NE(std::string::npos, second.find(" --- the folder `" + resolved(dir) +
                                           "' is in use by another run (process " + pid + ")"))
      << second;
  EXPECT_FALSE(QVTest::fileExists(dir + "/second.log"));
  // the first run's files are its own: whole lines of one run, its model saved
  EXPECT_NE(std::string::npos, readFile(dir + "/first.txt").find("\nSaved inv model\n"));
  std::vector<std::string> movement = readLines(dir + "/movement_data");
  ASSERT_GT(movement.size(), 1000u);
  for (const std::string& line : movement) ASSERT_EQ(39u, numbers(line).size()) << line;
  std::string first = readFile(dir + "/first.txt");
  size_t evaluations = 0;
  for (size_t at = first.find("End of iteration "); at != std::string::npos;
       at = first.find("End of iteration ", at + 1))
    evaluations++;
  EXPECT_GT(evaluations, 0u);
  EXPECT_EQ(evaluations, readLines(dir + "/test_mse").size());
  // once the first run has ended the folder takes the next one
  RunResult next = runProgram(dir, "-nolog -gui 0 -verbosity 0 -simulation_length 100");
  EXPECT_EQ(0, next.status) << next.err;
}

}  // namespace
