// The program with its windows under a display: the view runs along, the movie
// of the default window has the right frames, and a run without the GUI writes
// the same data as one with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_support.h"

namespace {

// Window tests need a display (the test command provides a virtual one).
bool haveDisplay() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

// Standard output of a shell command.
std::string shellOutput(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// "" when the two texts are equal, else the first line where they differ (lines from 1): a
// whole data file in a failure message would be megabytes.
std::string firstDifference(const std::string& a, const std::string& b) {
  std::vector<std::string> la = QVTest::lines(a), lb = QVTest::lines(b);
  for (size_t i = 0; i < std::max(la.size(), lb.size()); i++) {
    const char* none = "(no line)";
    std::string x = i < la.size() ? la[i] : none, y = i < lb.size() ? lb[i] : none;
    if (x != y) return "line " + std::to_string(i + 1) + ":\n" + x + "\n" + y;
  }
  return a == b ? "" : "the same lines, different line ends";
}

const char* dataFiles[] = {"movement_data", "train_inputs", "train_targets", "test_inputs",
                           "test_targets",  "test_predictions", "test_mse", "test_nmse",
                           "report",        "gains",         "inverse_model"};

TEST(ViewRun, HeadlessRunWritesTheSameFilesAsARunWithWindows) {
  if (!haveDisplay()) GTEST_SKIP() << "no display";
  const std::string schedule = shortSchedule(1200, true);
  std::string windows = copyExample("arm3");
  RunResult a = runProgram(windows, schedule + "-display_gl 1");
  ASSERT_EQ(0, a.status) << a.err;
  std::string headless = copyExample("arm3");
  std::string cmd = "env -u DISPLAY sh -c \"cd '" + headless + "' && " +
                    programCommand(schedule + "-display_gl 1 -gui 0") + "\"; echo $?";
  EXPECT_EQ("0\n", shellOutput(cmd)) << readFile(headless + "/stderr.txt");
  EXPECT_NE(std::string::npos,
            readFile(headless + "/stdout.txt")
                .find("NOTICE: gui is off: display_gl and record_movie are ignored\n"));
  for (const char* f : dataFiles)
    EXPECT_EQ(firstDifference(readFile(windows + "/" + f), readFile(headless + "/" + f)), "") << f;
}

TEST(ViewRun, MovieOfTheRecordingWindowHasEveryFourthStep) {
  if (!haveDisplay()) GTEST_SKIP() << "no display";
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir,
                           "-nolog -verbosity 0 -record_movie 1 -display_gl 1 "
                           "-start_recording_movie_at 100 -stop_recording_movie_at 900 "
                           "-simulation_length 1000");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("starting to record\n"));
  EXPECT_NE(std::string::npos, r.out.find("stoping to record\n"));
  // steps 104, 108, ..., 896: 199 frames of 400 x 400 at 25 per second
  std::string probe = shellOutput(
      "ffprobe -v error -count_frames -select_streams v -show_entries "
      "stream=codec_type,width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" +
      dir + "/tmp.avi'");
  EXPECT_EQ("video,400,400,25/1,199\n", probe);
}

TEST(ViewRun, DefaultRecordingWindowRecordsNothing) {
  if (!haveDisplay()) GTEST_SKIP() << "no display";
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, "-nolog -verbosity 0 -record_movie 1 -display_gl 1 "
                                "-simulation_length 1100");
  ASSERT_EQ(0, r.status) << r.err;
  // both lines at step 1000, right after its step counter
  EXPECT_NE(std::string::npos, r.out.find("1000\nstarting to record\nstoping to record\n"));
  // a readable movie without video frames (the stream is made with the first frame)
  std::string probe = shellOutput(
      "ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
      "-of csv=p=0 '" + dir + "/tmp.avi' 2>&1; echo status $?");
  EXPECT_TRUE(probe == "status 0\n" || probe == "0\nstatus 0\n") << probe;
}

// The number of video frames in dir/tmp.avi as ffprobe counts them ("" when it finds no stream).
std::string movieFrames(const std::string& dir) {
  return shellOutput("ffprobe -v error -count_frames -select_streams v -show_entries "
                     "stream=nb_read_frames -of csv=p=0 '" + dir + "/tmp.avi' 2>&1");
}

TEST(ViewRun, RecordingWithTheExamplesSettingsGivesFramesOrSaysWhyNot) {
  if (!haveDisplay()) GTEST_SKIP() << "no display";
  // -record_movie 1 with the examples' other settings (display_gl 0): the view is redrawn for
  // every frame, and a recording window without a frame is reported at start-up
  const std::string noFrame = "the recording window holds no frame";
  struct Case {
    const char* example;
    const char* settings;
    const char* frames;  // as ffprobe counts them
    bool warned;
  } cases[] = {
      {"arm3", "", "", true},  // the default window 1000 .. 1000
      {"mesh", "", "", true},
      {"arm3", "-start_recording_movie_at 100 -stop_recording_movie_at 300", "49\n", false},
      {"mesh", "-start_recording_movie_at 100 -stop_recording_movie_at 300", "49\n", false},
      {"arm3", "-start_recording_movie_at 200 -stop_recording_movie_at 204", "", true},
      {"arm3", "-start_recording_movie_at 203 -stop_recording_movie_at 205", "1\n", false},
      // the window runs past the last step, 400: frames up to it
      {"arm3", "-start_recording_movie_at 400 -stop_recording_movie_at 900", "", true},
      {"arm3", "-start_recording_movie_at 396 -stop_recording_movie_at 900", "1\n", false},
  };
  for (const Case& c : cases) {
    std::string dir = copyExample(c.example);
    RunResult r = runProgram(dir, std::string("-nolog -verbosity 0 -record_movie 1 "
                                              "-simulation_length 400 ") + c.settings);
    ASSERT_EQ(0, r.status) << r.err;
    std::string what = std::string(c.example) + " " + c.settings;
    EXPECT_EQ(movieFrames(dir), c.frames) << what;
    EXPECT_EQ(r.err.find(noFrame) != std::string::npos, c.warned) << what << "\n" << r.err;
    // the movie is closed once, at the stop step or after the loop
    EXPECT_NE(r.out.find("stoping to record\n"), std::string::npos) << what;
  }
}

TEST(ViewRun, MovieInAMissingFolderIsReportedAndTheRunGoesOn) {
  if (!haveDisplay()) GTEST_SKIP() << "no display";
  std::string dir = copyExample("arm3");
  std::string cmd = "mkdir -p '" + dir + "/ro' && chmod 555 '" + dir + "/ro'";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  // the movie goes to the working folder: make that one unwritable for tmp.avi only
  cmd = "ln -s '" + dir + "/no/such/folder/tmp.avi' '" + dir + "/tmp.avi'";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  RunResult r = runProgram(dir, "-nolog -verbosity 0 -record_movie 1 -display_gl 1 "
                                "-start_recording_movie_at 10 -stop_recording_movie_at 50 "
                                "-simulation_length 200");
  EXPECT_EQ(0, r.status) << r.err;
  // reported once, with the system's reason; the frames do not repeat it
  EXPECT_NE(std::string::npos,
            r.err.find("could not open movie file `tmp.avi' for output: No such file or directory\n"))
      << r.err;
  EXPECT_EQ(r.err.find("tmp.avi"), r.err.rfind("tmp.avi")) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("failed!")) << r.err;
  EXPECT_EQ(202u, readLines(dir + "/movement_data").size());
  EXPECT_NE(std::string::npos, readFile(dir + "/inverse_model").find("LWPR"));
}

}  // namespace
