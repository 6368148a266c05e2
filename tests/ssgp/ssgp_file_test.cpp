// The model file: read back bit for bit, continued learning as if never saved,
// and damaged files stop with a message.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ssgp_fixture.h"

using namespace SsgpTest;
using QV::arr;

// Every array of two models is equal element for element (the bit patterns of the doubles).
static void expectSameModel(const SparseSpectrumGp& a, const SparseSpectrumGp& b) {
  ASSERT_EQ(a.inDim, b.inDim);
  ASSERT_EQ(a.outDim, b.outDim);
  ASSERT_EQ(a.featureCount, b.featureCount);
  EXPECT_EQ(a.seed, b.seed);
  EXPECT_EQ(a.sampleCount, b.sampleCount);
  EXPECT_EQ(a.noise, b.noise);
  EXPECT_EQ(a.forgetting, b.forgetting);
  EXPECT_EQ(a.sampleWeight, b.sampleWeight);
  for (auto member : {&SparseSpectrumGp::normalization, &SparseSpectrumGp::lengthScales,
                      &SparseSpectrumGp::residualSums, &SparseSpectrumGp::phases,
                      &SparseSpectrumGp::frequencies, &SparseSpectrumGp::factor,
                      &SparseSpectrumGp::projectedTargets}) {
    const arr &x = a.*member, &y = b.*member;
    ASSERT_EQ(x.N(), y.N());
    EXPECT_EQ(std::memcmp(x.elements, y.elements, x.N() * sizeof(double)), 0);
  }
}

// Save, load: the same model; both go on learning to the same model and predictions.
TEST(SsgpFile, ReadBackExactly) {
  QVTest::TempDir dir;
  std::string file = dir.file("model");
  SparseSpectrumGp gp = model(3, 2, 25, 0.7, 3e-3, 0xfedcba9876543210ULL, 0.999);
  gp.normalization(1) = 10;
  gp.drawFeatures();
  Samples first(300, 3, 2, 1), second(50, 3, 2, 2);
  gp.learn(first.x, first.y);
  gp.save(file.c_str());
  EXPECT_FALSE(QVTest::fileExists(file + ".tmp"));

  SparseSpectrumGp back;
  back.load(file.c_str());
  expectSameModel(gp, back);

  gp.learn(second.x, second.y);
  back.learn(second.x, second.y);
  expectSameModel(gp, back);
  arr ya, yb;
  gp.predict(second.x, ya);
  back.predict(second.x, yb);
  EXPECT_EQ(std::memcmp(ya.elements, yb.elements, ya.N() * sizeof(double)), 0);
}

// A file that is not a model or is damaged stops naming the file and what is wrong.
TEST(SsgpFileDeathTest, DamagedFilesStop) {
  QVTest::TempDir dir;
  std::string file = dir.file("model");
  SparseSpectrumGp gp = model(2, 1, 3);
  Samples s(5, 2, 1, 1);
  gp.learn(s.x, s.y);
  gp.save(file.c_str());
  std::string good = QVTest::readFile(file);

  // a text replaced in the good file, and the message that must follow
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  struct Case {
    std::string text, message;
  } cases[] = {
      {"LWPR\n", "is not a sparse-spectrum model file (no `SparseSpectrumGp' header)"},
      {replaced("SparseSpectrumGp 2", "SparseSpectrumGp 3"),
       "has version 3, this program reads versions 1 and 2"},
      {replaced("features 3", "features 0"),
       "is damaged: `features' must be a count from 1 to 10000, not `0'"},
      {replaced("features 3", "features 9000"),
       "is damaged: its counts call for 40540507 numbers, but it has only "},
      {replaced("samples 5", "samples 1e30"), "is damaged: `samples' is not a count"},
      {replaced("features 3", "feature 3"), "is damaged: `features' expected, `feature' found"},
      {replaced("phases\n", "phases\nnan "), "is damaged: `nan' in `phases' is not a finite number"},
      {replaced("factor\n", "factor\n-"), "is damaged: the factor's diagonal must be positive"},
      {replaced("forgetting 0x1p+0", "forgetting 0x1p+1"),
       "is damaged: `forgetting' must be in (0, 1]"},
      {good.substr(0, good.size() - 30), "ends before `projected_targets'"},
      {replaced("end\n", "1\n"), "is damaged: `1' where the end line `end' belongs"},
      {good + "1\n", "is damaged: `1' after the end of the model"},
  };
  for (const Case& c : cases) {
    QVTest::writeFile(file, c.text);
    SparseSpectrumGp back;
    EXPECT_DEATH(back.load(file.c_str()), QVTest::literal("model file `" + file + "' " + c.message))
        << c.message;
  }
}

// A file cut anywhere is refused, also inside the last number and before its end line; a
// version-1 file (the layout without the end line) loads when it is whole and is refused
// when its last line is incomplete.
TEST(SsgpFileDeathTest, CutFilesAreRefused) {
  QVTest::TempDir dir;
  std::string file = dir.file("model");
  SparseSpectrumGp gp = model(2, 2, 4);
  Samples s(20, 2, 2, 1);
  gp.learn(s.x, s.y);
  gp.save(file.c_str());
  std::string good = QVTest::readFile(file);
  size_t endLine = good.rfind("end\n");
  ASSERT_EQ(endLine + 4, good.size());

  // cuts in the projected targets, in the last number and in the end line
  std::vector<size_t> cuts;
  for (size_t cut = good.find("projected_targets"); cut < endLine; cut++) cuts.push_back(cut);
  cuts.push_back(endLine);
  cuts.push_back(endLine + 1);
  cuts.push_back(endLine + 2);
  for (size_t cut : cuts) {
    QVTest::writeFile(file, good.substr(0, cut));
    SparseSpectrumGp back;
    EXPECT_DEATH(back.load(file.c_str()), QVTest::literal("model file `" + file + "' "))
        << "cut at " << cut << " of " << good.size();
  }

  QVTest::writeFile(file, good.substr(0, endLine));
  SparseSpectrumGp back;
  EXPECT_DEATH(back.load(file.c_str()),
               QVTest::literal("model file `" + file + "' is cut off: it has no end line `end'"));

  // version 1: whole, it loads; without its last line break it is refused, as is an end line
  ASSERT_EQ(good.substr(0, 19), "SparseSpectrumGp 2\n");
  std::string old = "SparseSpectrumGp 1\n" + good.substr(19, endLine - 19);
  QVTest::writeFile(file, old);
  SparseSpectrumGp versionOne;
  versionOne.load(file.c_str());
  expectSameModel(gp, versionOne);
  QVTest::writeFile(file, old.substr(0, old.size() - 1));
  EXPECT_DEATH(versionOne.load(file.c_str()),
               QVTest::literal("model file `" + file + "' is cut off: its last line is incomplete"));
  QVTest::writeFile(file, old + "end\n");
  EXPECT_DEATH(versionOne.load(file.c_str()),
               QVTest::literal("model file `" + file + "' is damaged: `end' after the end"));
}

// A model holding a value that is not a finite number is not saved: the save names the item,
// fails, and the previous file stays.
TEST(SsgpFile, NonFiniteModelIsNotSaved) {
  QVTest::TempDir dir;
  std::string file = dir.file("model");
  struct Case {
    void (*spoil)(SparseSpectrumGp&);
    const char* message;
  } cases[] = {
      {[](SparseSpectrumGp& m) { m.factor(1, 2) = NAN; }, "the model's `factor' holds nan"},
      {[](SparseSpectrumGp& m) { m.projectedTargets(0, 1) = INFINITY; },
       "the model's `projected_targets' holds inf"},
      {[](SparseSpectrumGp& m) { m.residualSums(1) = INFINITY; },
       "the model's `residual_sums' holds inf"},
      {[](SparseSpectrumGp& m) { m.sampleWeight = NAN; }, "the model's `sample_weight' holds nan"},
  };
  for (const Case& c : cases) {
    SparseSpectrumGp gp = model(2, 2, 4);
    Samples s(20, 2, 2, 1);
    gp.learn(s.x, s.y);
    ASSERT_TRUE(gp.save(file.c_str()));
    std::string good = QVTest::readFile(file);
    c.spoil(gp);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(gp.save(file.c_str()));
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("model file `" + file + "' not saved: " + c.message), std::string::npos)
        << message;
    EXPECT_EQ(QVTest::readFile(file), good);
    EXPECT_FALSE(QVTest::fileExists(file + ".tmp"));
  }
}

// A save that cannot be completed says so, leaves no temporary file and keeps the previous model.
TEST(SsgpFile, FailedSaveKeepsThePreviousModel) {
  QVTest::TempDir dir;
  SparseSpectrumGp gp = model(2, 1, 3);
  EXPECT_FALSE(gp.save(dir.file("missing/model").c_str()));
  std::string folder = dir.file("folder");
  ASSERT_EQ(0, std::system(("mkdir '" + folder + "' && touch '" + folder + "/kept'").c_str()));
  EXPECT_FALSE(gp.save(folder.c_str()));  // a folder of that name cannot be replaced
  EXPECT_TRUE(QVTest::fileExists(folder + "/kept"));
  EXPECT_FALSE(QVTest::fileExists(folder + ".tmp"));
  EXPECT_TRUE(gp.save(dir.file("model").c_str()));
}
