// The model a run saves at its end: a model that holds a value that is not a finite number is
// never reported as saved, and the previous file stays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../std/test_support.h"

namespace {

// Runs the program in a fresh copy of examples/arm3 (in dir) with the blank-separated args.
QVTest::RunResult runArm3(const QVTest::TempDir& dir, const std::string& args) {
  std::string copy = "cp -r '" + QVTest::sourcePath("examples/arm3") + "/.' '" + dir.path() + "'";
  EXPECT_EQ(0, std::system(copy.c_str()));
  std::vector<std::string> words;
  std::istringstream is(args);
  for (std::string w; is >> w;) words.push_back(w);
  return QVTest::runProgram(QVTest::buildProgram("invdyn"), words, dir.path());
}

// A metric update that diverges (a negative learning rate of the metric) fills the model with
// not-a-number values: the save says which item holds one, "Saved inv model" is not printed,
// the status is 1 and the previous model file stays.
TEST(SavedModel, NonFiniteModelIsNotReportedSaved) {
  QVTest::TempDir dir;
  QVTest::writeFile(dir.file("inverse_model"), "the previous model\n");
  QVTest::RunResult r = runArm3(
      dir, "-nolog -gui 0 -verbosity 0 -alpha -1 -iteration_length 10 -simulation_length 3000");
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("Saving inv model\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Saved inv model"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("model file `inverse_model' not saved: the model's `"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(" of receptive field "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nan; the previous one is kept"), std::string::npos) << r.err;
  EXPECT_EQ(QVTest::readFile(dir.file("inverse_model")), "the previous model\n");
  EXPECT_FALSE(QVTest::fileExists(dir.file("inverse_model.tmp")));
}

}  // namespace
