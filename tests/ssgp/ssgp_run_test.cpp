// The program with `-learner ssgp' on the default arm and a short schedule: the
// report in LWPR's format with the feature count, learning that pays off, a
// saved model that a later run continues from, and settings that stop the run.
#include <cstdlib>
#include <regex>

#include "ssgp_fixture.h"

using QVTest::RunResult;

namespace {

// three iterations of 2000 steps, the switch to composite control after the first
const std::string schedule =
    "-nolog -gui 0 -verbosity 0 -iteration_length 20 -start_training_at 100 "
    "-switch_to_model_based 2000 -simulation_length 6000 ";

// Runs the program in a fresh copy of examples/arm3 (in dir) with the blank-separated args
// and then the extra arguments.
RunResult runArm3(const QVTest::TempDir& dir, const std::string& args,
                  const std::vector<std::string>& extra = {}) {
  std::string copy = "cp -r '" + QVTest::sourcePath("examples/arm3") + "/.' '" + dir.path() + "'";
  EXPECT_EQ(0, std::system(copy.c_str()));
  std::vector<std::string> words;
  std::istringstream is(args);
  for (std::string w; is >> w;) words.push_back(w);
  words.insert(words.end(), extra.begin(), extra.end());
  return QVTest::runProgram(QVTest::buildProgram("invdyn"), words, dir.path());
}

// The numbers of the lines of a data file.
std::vector<std::vector<double>> table(const std::string& file) {
  std::vector<std::vector<double>> rows;
  for (const std::string& line : QVTest::lines(QVTest::readFile(file))) {
    std::istringstream is(line);
    rows.emplace_back();
    for (double x; is >> x;) rows.back().push_back(x);
  }
  return rows;
}

// The text with every number (nan too: LWPR's MSE when no field responds) replaced by `#'.
std::string shape(const std::string& text) {
  return std::regex_replace(text, std::regex("-?([0-9][0-9.e+-]*|nan)"), "#");
}

// The number after `tag ' in a model file.
double fileValue(const std::string& file, const std::string& tag) {
  std::string text = QVTest::readFile(file);
  size_t at = text.find("\n" + tag + " ");
  EXPECT_NE(at, std::string::npos) << tag;
  return at == std::string::npos ? -1 : std::stod(text.substr(at + tag.size() + 2));
}

TEST(SsgpRun, ReportInLwprFormatWithFeatureCounts) {
  QVTest::TempDir ssgp, lwpr;
  RunResult r = runArm3(ssgp, schedule + "-learner ssgp -ssgp_features 200");
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  RunResult l = runArm3(lwpr, schedule);
  ASSERT_TRUE(l.exited && l.status == 0) << l.err;

  std::string report = QVTest::readFile(ssgp.file("report"));
  EXPECT_EQ(shape(report), shape(QVTest::readFile(lwpr.file("report"))));
  for (int i = 0; i < 3; i++)
    EXPECT_NE(report.find("Inverse model rfs for output " + std::to_string(i) + ": 200\n"),
              std::string::npos);
  EXPECT_EQ(QVTest::readFile(ssgp.file("inverse_model")).substr(0, 19), "SparseSpectrumGp 2\n");

  // three evaluations: below 0.01 on every joint under feedback control, below 0.05 after the
  // iteration under composite control that follows the switch
  std::vector<std::vector<double>> nmse = table(ssgp.file("test_nmse"));
  ASSERT_EQ(nmse.size(), 3u);
  for (int j = 0; j < 3; j++) {
    EXPECT_LT(nmse.front()[j], 0.01) << "joint " << j;
    EXPECT_LT(nmse.back()[j], 0.05) << "joint " << j;
  }
}

TEST(SsgpRun, LoadedModelContinuesLearning) {
  QVTest::TempDir first, fresh, continued;
  ASSERT_EQ(0, runArm3(first, schedule + "-learner ssgp -ssgp_features 200").status);
  ASSERT_EQ(0, runArm3(fresh, schedule + "-learner ssgp -ssgp_features 200").status);
  RunResult r = runArm3(continued, schedule + "-learner ssgp -ssgp_features 200 -load_model " +
                                       first.file("inverse_model"));
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  // the saved model holds the samples of both runs, and predicts well from the start
  EXPECT_EQ(fileValue(continued.file("inverse_model"), "samples"),
            fileValue(first.file("inverse_model"), "samples") +
                fileValue(fresh.file("inverse_model"), "samples"));
  std::vector<double> a = table(first.file("test_nmse")).back(),
                      b = table(continued.file("test_nmse")).front();
  for (int j = 0; j < 3; j++) EXPECT_LT(b[j], 2 * a[j]) << "joint " << j;
}

// Settings and model files that make no run stop at start-up with their message.
TEST(SsgpRun, BadSettingsStopTheRun) {
  QVTest::TempDir lwprModel;
  QVTest::writeFile(lwprModel.file("model"), "LWPR\n parameters: 9 3\n");
  SsgpTest::model(3, 2, 5).save(lwprModel.file("small").c_str());
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-learner", "gp"}, "setting `learner' must be lwpr or ssgp, not `gp'"},
      {{"-learner", "ssgp", "-ssgp_noise", "0"}, "setting `ssgp_noise' must be positive, not 0"},
      {{"-learner", "ssgp", "-ssgp_length_scales", "[1 2]"},
       "setting `ssgp_length_scales' needs 1 or 9 values, not 2"},
      {{"-learner", "ssgp", "-load_model", lwprModel.file("model")},
       "is not a sparse-spectrum model file (no `SparseSpectrumGp' header)"},
      {{"-learner", "ssgp", "-load_model", lwprModel.file("small")},
       "the model `" + lwprModel.file("small") + "' has 3 inputs and 2 outputs; the robot `arm3' "
       "needs 9 inputs and 3 outputs"},
  };
  for (const Case& c : cases) {
    QVTest::TempDir dir;
    RunResult r = runArm3(dir, "-nolog -gui 0 -simulation_length 0", c.args);
    EXPECT_FALSE(r.exited && r.status == 0) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << "\n" << r.err;
  }
}

// A model that cannot be saved (a folder holds its name) fails the run and keeps the folder.
TEST(SsgpRun, FailedSaveFailsTheRun) {
  QVTest::TempDir dir;
  ASSERT_EQ(0, std::system(("mkdir '" + dir.file("inverse_model") + "'").c_str()));
  RunResult r = runArm3(dir, "-nolog -gui 0 -simulation_length 1100 -learner ssgp "
                             "-ssgp_features 20");
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("model file `inverse_model' not saved; the previous one is kept"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("Saving inv model"), std::string::npos);
  EXPECT_EQ(r.out.find("Saved inv model"), std::string::npos);
  EXPECT_FALSE(QVTest::fileExists(dir.file("inverse_model.tmp")));
}

}  // namespace
