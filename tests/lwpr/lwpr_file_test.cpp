#include <sys/stat.h>
// The model file: its layout, save/load round trips, the stored settings, and
// files that are missing, truncated, damaged or not model files at all.
#include <cstring>
#include <fstream>

#include "array/array_text.h"
#include "lwpr_fixture.h"

using namespace LwprTest;
using QV::arr;

class LwprFile : public testing::Test {
 protected:
  QVTest::TempDir dir;
  std::string name = dir.file("model");

  void SetUp() override { configure({}); }

  // Saves m quietly and returns the file's text.
  std::string saved(LwprModel& m, const std::string& file) {
    testing::internal::CaptureStdout();
    m.save(file.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "saving model\n");
    return QVTest::readFile(file);
  }
  std::string saved(LwprModel& m) { return saved(m, name); }

  // A model of two inputs trained on the cross function.
  static void trainCross(LwprModel& m, unsigned seed) {
    LwprCross::setInitialMetric(m, 25);
    LwprCross::train(m, 200, 5, seed);
  }
};

TEST_F(LwprFile, HeaderOfAnEmptyModel) {
  LwprModel m(configured());
  dimension(m, 9, 3);
  EXPECT_EQ(saved(m),
            "LWPR\n parameters: 9 3 0.2 0.9 0 1 1 <3:3,1,1\n 0.1\n\n 0.1\n\n 0.1\n>\n"
            " 0.999 0.99999 0.9999 0.5 1 0.5 2 0.01 1e-06 1\n"
            " normalization: <0>\n"
            "0th output dim, #rfs=0\n1th output dim, #rfs=0\n2th output dim, #rfs=0\n"
            "variance sums:\n0th output, #rfs=0\n1th output, #rfs=0\n2th output, #rfs=0\nend\n");
}

TEST_F(LwprFile, LayoutOfAReceptiveField) {
  LwprModel m(configured());
  m.learn(vec({0.5}), vec({2}));
  m.normalization = vec({2});
  std::string text = saved(m);
  std::string body = text.substr(text.find(" normalization:"));
  EXPECT_EQ(body,
            " normalization: <1:1 2>\n"
            "0th output dim, #rfs=1\n"
            // group 1
            "<1:1 0.5>\n<1:1 0>\n0\n<1:2 1e-10 1e-10>\n2\n<1:2 0.999 0.999>\n"
            "<2:1,1\n 0.31622776601683794>\n<1:2 1e-10 1e-10>\n\n"
            // group 2
            "<1:2 <1:1 1> <1:1 0>>\n<1:2 <1:1 1> <1:1 0>>\n<1:2 <1:1 0> <1:1 0>>\n"
            "<1:3 0 0 0>\n<1:2 0 0>\n<1:2 1e-10 1e-10>\n<1:2 0 0>\n<1:2 <1:1 0> <1:1 0>>\n\n"
            // group 3
            "0\n<1:2 0 0>\n<1:2 0 0>\n<1:2 0 0>\n0\n1e-06\n<2:1,1\n 0.01>\n<2:1,1\n -4.605170175988092>\n"
            "<2:1,1\n 0>\n0\n<2:1,1\n 0.1>\n\n"
            // the variance sums after the receptive fields
            "variance sums:\n0th output, #rfs=1\n0 0\nend\n");
}

// Predictions and variances of both models on a grid of inputs are equal bit for bit.
static void expectSamePredictions(LwprModel& a, LwprModel& b) {
  arr x(2), ya, yb;
  uint32_t answered = 0;
  for (double x0 = -1.2; x0 <= 1.2; x0 += 0.1)
    for (double x1 = -1.2; x1 <= 1.2; x1 += 0.1) {
      x(0) = x0;
      x(1) = x1;
      a.predict(x, ya);
      b.predict(x, yb);
      ASSERT_EQ(ya(0), yb(0)) << x;
      double va = a.predictionVariance(a.normalizeInput(x), 0);
      double vb = b.predictionVariance(b.normalizeInput(x), 0);
      ASSERT_EQ(va, vb) << x;
      if (std::isfinite(va) && va > 0) answered++;
    }
  EXPECT_GT(answered, 100u);  // the variances compared are not all empty
}

// A reloaded model writes the same file, predicts and gives variances bit for bit as the
// original, and goes on learning exactly as the original does.
TEST_F(LwprFile, RoundTripPredictsAndContinuesTrainingBitForBit) {
  LwprModel original(configured());
  trainCross(original, 1);
  original.normalization = vec({0.7, 1.3});
  std::string text = saved(original);

  LwprModel loaded(configured());
  loaded.load(name.c_str(), true);
  EXPECT_EQ(saved(loaded, dir.file("again")), text);
  EXPECT_TRUE(loaded.dimensionsSet);
  EXPECT_EQ(loaded.modelsAdded, (int)original.rfCount(0));
  EXPECT_EQ(loaded.rfs(0)(0).model, &loaded);
  for (uint32_t k = 0; k < original.rfCount(0); k++) {
    EXPECT_EQ(loaded.rfs(0)(k).cvErrorSum, original.rfs(0)(k).cvErrorSum);
    EXPECT_EQ(loaded.rfs(0)(k).leverageSum, original.rfs(0)(k).leverageSum);
    EXPECT_EQ(loaded.rfs(0)(k).factorReproducesD, original.rfs(0)(k).factorReproducesD);
  }
  expectSamePredictions(original, loaded);

  LwprCross::train(original, 300, 3, 2);
  LwprCross::train(loaded, 300, 3, 2);
  EXPECT_EQ(loaded.rfCount(0), original.rfCount(0));
  EXPECT_GT(loaded.rfCount(0), 10u);
  expectSamePredictions(original, loaded);
}

// A file of the layout before the variance sums (it ends with the receptive fields) still
// loads: the sums start at 0, everything else is the file's; a reader of that layout finds
// every one of its fields in a new file, in order, before the new section.
TEST_F(LwprFile, FileWithoutVarianceSumsLoads) {
  LwprModel original(configured());
  trainCross(original, 4);
  std::string text = saved(original);
  size_t section = text.find("variance sums:");
  ASSERT_NE(section, std::string::npos);
  EXPECT_EQ(text.substr(section - 2, 2), "\n\n");  // the last receptive field's group ended
  std::string old = text.substr(0, section);
  QVTest::writeFile(name, old);

  LwprModel loaded(configured());
  loaded.load(name.c_str(), true);
  ASSERT_EQ(loaded.rfCount(0), original.rfCount(0));
  double cvSums = 0;
  for (uint32_t k = 0; k < loaded.rfCount(0); k++) {
    EXPECT_EQ(loaded.rfs(0)(k).cvErrorSum, 0);
    EXPECT_EQ(loaded.rfs(0)(k).leverageSum, 0);
    cvSums += original.rfs(0)(k).cvErrorSum;
  }
  EXPECT_GT(cvSums, 0);  // the original's sums were not 0 already
  // the stored fields are all there: the new file differs only in the sums
  std::string again = saved(loaded, dir.file("again"));
  EXPECT_EQ(again.substr(0, section), old);
  arr x = vec({0.3, -0.2}), a, b;
  original.predict(x, a);
  loaded.predict(x, b);
  EXPECT_EQ(a(0), b(0));
}

// A loaded model's divisors are the file's, also when the file has none.
TEST_F(LwprFile, LoadedNormalizationIsTheFiles) {
  struct Case {
    arr stored;
  } cases[] = {{arr()}, {vec({3, 4})}};
  for (const Case& c : cases) {
    LwprModel m(configured());
    m.learn(vec({0.5, 1}), vec({2}));
    m.normalization = c.stored;
    saved(m);
    LwprModel loaded(configured());
    loaded.normalization = vec({2, 10});  // as a run sets its divisors before loading
    loaded.load(name.c_str(), false);
    EXPECT_EQ(loaded.normalization.nd(), c.stored.nd());
    ASSERT_EQ(loaded.normalization.N(), c.stored.N());
    for (uint32_t i = 0; i < c.stored.N(); i++) EXPECT_EQ(loaded.normalization(i), c.stored(i));
  }
}

// A model holding a value that is not a finite number is not saved: the save says which item
// and fails, and the previous file stays.
TEST_F(LwprFile, NonFiniteModelIsNotSaved) {
  struct Case {
    void (*spoil)(LwprModel&);
    const char* message;
  } cases[] = {
      {[](LwprModel& m) { m.rfs(0)(1).D(0, 0) = NAN; },
       "the model's `D' of receptive field 1 of output 0 is nan"},
      {[](LwprModel& m) { m.rfs(1)(0).beta(1) = -INFINITY; },
       "the model's `beta' of receptive field 0 of output 1 is -inf"},
      {[](LwprModel& m) { m.rfs(0)(0).meanOutput = NAN; }, "`meanOutput' of receptive field 0"},
      {[](LwprModel& m) { m.rfs(0)(0).leverageSum = INFINITY; }, "`leverageSum' of receptive"},
      {[](LwprModel& m) { m.normalization = vec({1, NAN}); }, "the model's `normalization' is"},
      {[](LwprModel& m) { m.alpha = NAN; }, "the model's `settings' is nan"},
  };
  for (const Case& c : cases) {
    LwprModel m(configured());
    for (double x : {0.0, 0.05, 9.0}) m.learn(vec({x, 1}), vec({1, 2}));
    std::string good = saved(m);
    c.spoil(m);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m.save(name.c_str()));
    testing::internal::GetCapturedStdout();
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("model file `" + name + "' not saved: "), std::string::npos) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(QVTest::readFile(name), good);
    EXPECT_FALSE(QVTest::fileExists(name + ".tmp"));
  }
}

// A loaded field uses its factor M only where M'M still gives the stored D: where the
// file's M is exact (always, since the file keeps every digit) or M'M is close enough anyway.
TEST_F(LwprFile, LoadedMetricsDecideTheirForm) {
  struct Case {
    double c;
    const char *from, *to;  // a change of the file's text
    bool factorUsed;
  } cases[] = {
      {0.1, "", "", true},
      {0.25, "", "", true},
      {0.1, " 0.31622776601683794>", " 0.316228>", false},  // sqrt(0.1) cut to 6 digits
      {0.25, " 0.5>", " 0.500000>", true},                  // sqrt(0.25) is 0.5 in any digits
  };
  for (const Case& c : cases) {
    LwprModel m(configured());
    m.initD = c.c;
    m.learn(vec({0.5}), vec({2}));
    std::string text = saved(m);
    if (*c.from) {
      size_t at = text.find(c.from);
      ASSERT_NE(at, std::string::npos) << c.from;
      QVTest::writeFile(name, text.replace(at, std::strlen(c.from), c.to));
    }
    LwprModel loaded(configured());
    loaded.load(name.c_str(), true);
    EXPECT_EQ(loaded.rfs(0)(0).factorReproducesD, c.factorUsed) << c.c << " " << c.to;
    for (double x : {0.0, 0.7, 20.0}) expectSameActivation(loaded, loaded.rfs(0)(0), vec({x}));
  }
  LwprModel original(configured());
  trainCross(original, 3);
  saved(original);
  LwprModel loaded(configured());
  loaded.load(name.c_str(), true);
  for (uint32_t k = 0; k < loaded.rfCount(0); k++)
    for (double x0 = -1; x0 <= 1; x0 += 0.25)
      for (double x1 = -1; x1 <= 1; x1 += 0.25)
        expectSameActivation(loaded, loaded.rfs(0)(k), vec({x0, x1}));
}

TEST_F(LwprFile, EveryDigitAndEmptyOutputs) {
  LwprModel m(configured());
  dimension(m, 1, 3);
  Lmodel rf = field(m, vec({0.25}), mat(1, 1, {1}));
  rf.meanOutput = 0.123456789;
  m.rfs(0).append(rf);
  m.rfs(2).append(rf);
  std::string text = saved(m);
  EXPECT_NE(text.find("\n1th output dim, #rfs=0\n2th output dim, #rfs=1\n"), std::string::npos);

  LwprModel loaded(configured());
  loaded.load(name.c_str(), true);
  EXPECT_EQ(loaded.tau_lambda, 0.99999);
  EXPECT_EQ(loaded.rfCount(1), 0u);
  EXPECT_EQ(loaded.rfCount(2), 1u);
  EXPECT_EQ(loaded.rfs(0)(0).meanOutput, 0.123456789);
  EXPECT_NE(text.find("\n0.123456789\n"), std::string::npos);
}

// Without keepStoredSettings five settings come from the parameters again.
TEST_F(LwprFile, StoredOrCurrentSettings) {
  LwprModel m(configured());
  dimension(m, 1, 1);
  m.w_prune = 0.8;
  m.cut_off = 0.05;
  saved(m);
  configure({"-w_gen", "0.35"});
  for (bool keep : {true, false}) {
    LwprModel loaded(configured());
    loaded.load(name.c_str(), keep);
    EXPECT_EQ(loaded.w_gen, keep ? 0.2 : 0.35);
    EXPECT_EQ(loaded.w_prune, keep ? 0.8 : 0.9);
    EXPECT_EQ(loaded.cut_off, keep ? 0.05 : 0);
  }
}

TEST_F(LwprFile, SavingWhereNoFileCanBeMade) {
  LwprModel m(configured());
  dimension(m, 1, 1);
  testing::internal::CaptureStderr();
  saved(m, dir.file("no/such/dir/model"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("could not open file"), std::string::npos);
}

TEST_F(LwprFile, FailedSaveKeepsThePreviousModelAndSuccessLeavesNoTemporary) {
  LwprModel m(configured());
  m.learn(vec({0.5, 1}), vec({2, 3}));
  std::string first = saved(m);
  EXPECT_FALSE(QVTest::fileExists(name + ".tmp"));
  // a temporary that cannot be made (a folder in its place) fails the next save
  ASSERT_EQ(0, mkdir((name + ".tmp").c_str(), 0755));
  m.learn(vec({0.1, 0.2}), vec({1, 1}));
  testing::internal::CaptureStderr();
  saved(m);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("could not open file"), std::string::npos);
  EXPECT_EQ(first, QVTest::readFile(name));
}

TEST_F(LwprFile, Report) {
  LwprModel m(configured());
  m.learn(vec({0.5, 1}), vec({2, 3}));
  m.learn(vec({0.5, 1}), vec({2, 3}));  // updates the first field's mean
  m.learn(vec({-9, 9}), vec({2, 3}));   // too far: a second field
  std::ostringstream os;
  m.report(os);
  EXPECT_EQ(os.str(),
            "LWPR report:\n inDim=2 outDim=2\n"
            "0th output dimension: # models=2, average # projections=2\n"
            " 0th model: center=<1:2 0.5 1> mean=<1:2 0.5 1>\n"
            " 1th model: center=<1:2 -9 9> mean=<1:2 0 0>\n"
            "1th output dimension: # models=2, average # projections=2\n"
            " 0th model: center=<1:2 0.5 1> mean=<1:2 0.5 1>\n"
            " 1th model: center=<1:2 -9 9> mean=<1:2 0 0>\n");
}

// Damaged files stop with a message that names the file.
class LwprFileDeath : public LwprFile {
 protected:
  // The text of a small trained model of two inputs and two outputs.
  std::string goodText() {
    LwprModel m(configured());
    for (double x : {0.0, 0.05, 9.0}) m.learn(vec({x, 1}), vec({1, 2}));
    return saved(m);
  }

  // Writes text as the model file and loads it in a fresh model.
  void load(const std::string& text) {
    QVTest::writeFile(name, text);
    LwprModel m(configured());
    m.load(name.c_str(), true);
  }

  // The regular expression of a message about the model file.
  std::string about(const std::string& what) {
    return QVTest::literal("model file `" + name + "' " + what);
  }

  // text with the first occurrence of from replaced by to.
  static std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  }
};

TEST_F(LwprFileDeath, MissingFile) {
  LwprModel m(configured());
  EXPECT_DEATH(m.load(dir.file("none").c_str(), true), "could not open file `.*none' for input");
}

TEST_F(LwprFileDeath, ForeignFile) {
  EXPECT_DEATH(load("hello world\n"),
               about("is not an LWPR model file or is damaged: no tag `LWPR'"));
  EXPECT_DEATH(load(""), about("is not an LWPR model file or is damaged: no tag `LWPR'"));
  EXPECT_DEATH(load("LWPR\n settings: 1 1"),
               about("is not an LWPR model file or is damaged: no tag `parameters:'"));
}

// A file cut anywhere is refused, in the receptive fields as in the variance sums and their end
// line; only a cut just before the sums leaves a whole file of the layout without them (and a
// cut of the very last line end loses nothing).
TEST_F(LwprFileDeath, TruncatedAnywhere) {
  std::string text = goodText();
  size_t section = text.find("variance sums:");
  size_t end = text.rfind("<2:2,2");  // inside the last receptive field's last item
  std::vector<size_t> cuts;
  for (size_t cut = 0; cut < end + 8; cut += 1 + cut / 9) cuts.push_back(cut);
  for (size_t cut = section + 1; cut + 1 < text.size(); cut++) cuts.push_back(cut);
  for (size_t cut : cuts)
    EXPECT_DEATH(load(text.substr(0, cut)), about("")) << "cut at " << cut;
  for (size_t cut : {section, section - 1}) {
    load(text.substr(0, cut));
    load(text.substr(0, cut));
  }
}

TEST_F(LwprFileDeath, DamagedCountsAndShapes) {
  std::string text = goodText();
  EXPECT_DEATH(load(replaced(text, "1th output dim", "2th output dim")),
               "CHECK failed: am I counting wrong\\?");
  struct Case {
    const char *from, *to, *message;
  } cases[] = {
      {"#rfs=2", "#rfs=many",
       "ends early or is damaged: could not read `number of receptive fields' of output 0"},
      {"#rfs=2", "#rfs=-2", "is damaged: impossible value of `number of receptive fields'"},
      {"th output dim, #rfs=", "th output, #rfs=",
       "is not an LWPR model file or is damaged: no tag `th output dim, #rfs='"},
      {"<1:2 0 1>", "<1:3 0 1 2>",
       "is damaged: wrong shape of `center' of receptive field 0 of output 0"},
      {"\n2\n", "\n1\n",
       "is damaged: fewer than 2 projections in `R' of receptive field 0 of output 0"},
      {"\n2\n", "\n3\n", "is damaged: wrong shape of"},
      {"normalization: <0>", "normalization: <1:3 1 2 3>",
       "is damaged: wrong shape of `normalization'"},
      {"normalization: <0>", "normalization: <1:2 1 0>",
       "is damaged: a zero divisor in `normalization'"},
      {"parameters: 2 2", "parameters: x 2", "ends early or is damaged: could not read `inDim'"},
      {"<1:2 0 1>", "<1:2 0 -nan>",
       "is damaged: `-nan' is not a finite number in `center' of receptive field 0 of output 0"},
      {"<1:2 0 1>", "<1:2 0 1x>", "is damaged: `1x' is not a number in `center'"},
      {"<1:2 0 1>", "<1:2 0>", "is damaged: wrong length of `center'"},
      {"<1:2 0 1>", "<1:2 0 1 2>", "is damaged: wrong length of `center'"},
      {"\n0.9999999999018002\n<1:2", "\ninf\n<1:2",
       "is damaged: `inf' is not a finite number in `meanOutput' of receptive field 0 of output 0"},
      {"normalization: <0>", "normalization: <1:2 1 nan>",
       "is damaged: `nan' is not a finite number in `normalization'"},
      {"variance sums:\n0th", "variance sums:\n1th",
       "is damaged: wrong output index in `variance sums' of output 0"},
      {"1th output, #rfs=2", "1th output, #rfs=3",
       "is damaged: another number of receptive fields in `variance sums' of output 1"},
      {"\nend\n", "\nend\nmore\n", "is damaged: text follows `end'"},
      {"\nend\n", "\n", "is not an LWPR model file or is damaged: no tag `end'"},
      {"\n0 0\n1th", "\n0 nan\n1th",
       "is damaged: `nan' is not a finite number in `leverageSum' of receptive field 1 of output 0"},
  };
  for (const Case& c : cases)
    EXPECT_DEATH(load(replaced(text, c.from, c.to)), about(c.message)) << c.from << " -> " << c.to;
}
