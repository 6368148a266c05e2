// The command-line tool: train, predict and report on small files, settings
// as options, and data files that are malformed.
#include <sys/stat.h>

#include <sstream>

#include "../learner/tool_fixture.h"
#include "lwpr_fixture.h"

using QVTest::RunResult;

// Runs the lwpr program on small text files in a temporary folder and checks its exit status, its
// two output streams and the files it leaves behind. SetUp prepares `inputs', `targets' and
// `queries' before each test; a test may overwrite one of them or add its own. Where a model is
// wanted, train must come first, because predict and report read it back from the folder by name.
// The parameterized class below inherits the same folder for its failing calls, and gridNmse
// scores a saved model against the function that the samples came from.
class LwprTool : public LearnerToolTest {
 protected:
  // 400 samples of the cross function, and a few query points
  void SetUp() override { writeSamples(LwprCross::cross, "0 0\n0.5 -0.5\n-1 1\n"); }
};

TEST_F(LwprTool, TrainPredictReport) {
  RunResult trained = run({"train", "inputs", "targets", "model", "-verbosity", "0", "-initD",
                           "<3:1,1,1 25>", "-w_gen", "0.3"});
  expectSuccess(trained);
  EXPECT_NE(trained.out.find("trained on 400 samples"), std::string::npos) << trained.out;
  EXPECT_NE(trained.out.find("saving model\n"), std::string::npos);
  std::string model = QVTest::readFile(dir.file("model"));
  // The 26 characters end just after "0.3 ", so this pins the two inputs, the one output and the
  // -w_gen value given in the call: the option has reached the saved model.
  EXPECT_EQ(model.substr(0, 26), "LWPR\n parameters: 2 1 0.3 ");

  RunResult predicted = run({"predict", "model", "queries"});
  expectSuccess(predicted);
  std::vector<std::string> lines = QVTest::lines(predicted.out);
  // ASSERT, not EXPECT, because the loop below indexes three lines.
  ASSERT_EQ(lines.size(), 3u) << predicted.out;
  double targets[] = {LwprCross::cross(0, 0), LwprCross::cross(0.5, -0.5), LwprCross::cross(-1, 1)};
  for (int k = 0; k < 3; k++) {
    std::istringstream line(lines[k]);
    double y;
    ASSERT_TRUE(line >> y) << lines[k];
    EXPECT_NEAR(y, targets[k], 0.5) << lines[k];
    EXPECT_EQ(lines[k][0], ' ');  // the untagged text form
  }

  RunResult reported = run({"report", "model"});
  expectSuccess(reported);
  // The first 34 characters reach to the start of the first output's section, "0th"; what follows
  // depends on the training and is not compared.
  EXPECT_EQ(reported.out.substr(0, 34), "LWPR report:\n inDim=2 outDim=1\n0th");
}

// With -variance 1 every line ends with the variances of its predictions: finite where the
// model has samples, +inf (and the prediction 0) where no receptive field answers.
TEST_F(LwprTool, PredictWithVariances) {
  // Replaces the prepared queries. The third point, 30 30, lies far from the training inputs, so
  // no receptive field answers it.
  QVTest::writeFile(dir.file("queries"), "0 0\n0.5 -0.5\n30 30\n");
  expectSuccess(run({"train", "inputs", "targets", "model", "-initD", "<3:1,1,1 25>"}));
  RunResult plain = run({"predict", "model", "queries"});
  RunResult both = run({"predict", "model", "queries", "-variance", "1"});
  expectSuccess(plain);
  expectSuccess(both);
  std::vector<std::string> predictions = QVTest::lines(plain.out), lines = QVTest::lines(both.out);
  ASSERT_EQ(lines.size(), 3u) << both.out;
  for (int k = 0; k < 3; k++) {
    std::istringstream line(lines[k]), alone(predictions[k]);
    std::string y, v, rest, y0;
    ASSERT_TRUE(line >> y >> v) << lines[k];
    // A third word on the line would be an extra column, so this read has to fail.
    EXPECT_FALSE(line >> rest) << lines[k];
    alone >> y0;
    // Compared as text, not as numbers: asking for variances must not change even the printed
    // digits.
    EXPECT_EQ(y, y0) << lines[k];  // the same prediction
    if (k < 2) {
      EXPECT_GT(std::stod(v), 0) << lines[k];
      EXPECT_LT(std::stod(v), 1) << lines[k];
    } else {
      // The whole line is compared, which also fixes the leading space and the spelling of
      // infinity.
      EXPECT_EQ(lines[k], " 0 inf");
    }
  }
}

TEST_F(LwprTool, NormalizationFromTheTrainingInputs) {
  for (std::string mode : {"std", "range"}) {
    expectSuccess(run({"train", "inputs", "targets", "model", "-normalize", mode}));
    std::string model = QVTest::readFile(dir.file("model"));
    size_t at = model.find(" normalization: <1:2 ");
    ASSERT_NE(at, std::string::npos) << mode;
    // The text searched for is 21 characters long, so the number starts at at + 21; stod stops by
    // itself at the end of the first divisor.
    double divisor = std::stod(model.substr(at + 21));
    // Inputs spread evenly over [-1, 1] have the variance 2 * 2 / 12 = 1/3, so std divides by
    // about 0.577 and range by about 2. The tolerance of 0.1 leaves room for the scatter of 400
    // samples.
    EXPECT_NEAR(divisor, mode == "std" ? std::sqrt(1 / 3.0) : 2, 0.1) << mode;
  }
  // The first column has range 2 and the second has range 0. The expected message calls the second
  // one the 1-th, so dimensions count from zero.
  QVTest::writeFile(dir.file("constant"), "1 1\n2 1\n3 1\n");
  QVTest::writeFile(dir.file("three"), "1\n2\n3\n");
  RunResult r = run({"train", "constant", "three", "model", "-normalize", "range"});
  EXPECT_NE(r.err.find("range of 1-th input dimension zero -- can't normalize"), std::string::npos);
  r = run({"train", "inputs", "targets", "model", "-normalize", "minmax"});
  EXPECT_NE(r.err.find("setting `normalize' must be none, std or range, not `minmax'"),
            std::string::npos);
}

// nMSE of the saved model on a 21 x 21 grid over [-1, 1]^2 against the cross function.
static double gridNmse(const QVTest::TempDir& dir) {
  std::ostringstream grid;
  std::vector<double> targets;
  for (int i = 0; i <= 20; i++)
    for (int j = 0; j <= 20; j++) {
      // Dividing by 10.0 keeps the steps of 0.1; with an integer 10 the grid would collapse to -1,
      // 0 and 1. Points and targets are appended in the same order, so output line k belongs to
      // targets[k].
      grid << -1 + i / 10.0 << " " << -1 + j / 10.0 << "\n";
      targets.push_back(LwprCross::cross(-1 + i / 10.0, -1 + j / 10.0));
    }
  QVTest::writeFile(dir.file("grid"), grid.str());
  RunResult r = QVTest::runProgram(QVTest::buildProgram("lwpr"),
                                   {"predict", "model", "grid", "-nolog"}, dir.path());
  std::vector<std::string> lines = QVTest::lines(r.out);
  EXPECT_EQ(lines.size(), targets.size()) << r.err;
  double mean = 0, variance = 0, squares = 0;
  for (double t : targets) mean += t / targets.size();
  // The size check above does not stop the function, so the loop is bounded by both lengths.
  for (size_t k = 0; k < targets.size() && k < lines.size(); k++) {
    double y = std::stod(lines[k]);
    squares += (y - targets[k]) * (y - targets[k]);
    variance += (targets[k] - mean) * (targets[k] - mean);
  }
  // Neither sum is divided by the count, as it would cancel. Always predicting the mean scores 1,
  // and a perfect model scores 0.
  return squares / variance;
}

// Training that ends with one receptive field per output warns and names settings for inputs
// of unit scale; with those settings the cross function is learned and nothing is said.
TEST_F(LwprTool, WarnsOfOneReceptiveFieldPerOutput) {
  struct Case {
    std::vector<std::string> settings;
    bool warns;
    double nmseBelow;  // of the trained model on the grid
  };
  const std::string warning = "training ended with one receptive field per output: initD is too "
                              "small for the scale of the inputs; for inputs of unit scale try "
                              "-normalize std -initD \"<3:1,1,1 50>\"";
  // Normalizing alone still ends with one field; it takes the larger initD as well to get rid of
  // the warning. Cases that warn must score between 0.5 and 1.5, the last one below 0.1.
  for (const Case& c : {Case{{}, true, 1.5},
                        Case{{"-normalize", "std"}, true, 1.5},
                        Case{{"-normalize", "std", "-initD", "<3:1,1,1 50>"}, false, 0.1}}) {
    std::vector<std::string> args = {"train", "inputs", "targets", "model", "-verbosity", "0"};
    args.insert(args.end(), c.settings.begin(), c.settings.end());
    RunResult r = run(args);
    expectSuccess(r);
    // Comparing with c.warns checks both directions: the warning is present when expected and
    // absent otherwise.
    EXPECT_EQ(r.err.find(warning) != std::string::npos, c.warns) << r.err;
    // The leading space keeps a count such as 21 from matching.
    EXPECT_EQ(r.out.find(" 1 receptive fields") != std::string::npos, c.warns) << r.out;
    double nmse = gridNmse(dir);
    EXPECT_LT(nmse, c.nmseBelow) << r.out;
    if (c.warns) {
      EXPECT_GT(nmse, 0.5) << "one linear fit cannot follow the cross";
    }
  }
}

// Malformed data and wrong calls stop with a message naming the file and line.
struct BadCall {
  // Contents go to file `x' and targets to file `y', so a call has to use these names to reach
  // them.
  std::string inputs, targets;    // file contents ("" for the prepared files)
  std::vector<std::string> args;  // the call
  std::string message;
};

// Names the case in test listings.
static void PrintTo(const BadCall& c, std::ostream* os) {
  // GoogleTest finds this function by the type of its argument and uses it to print the parameter,
  // which it would otherwise show as raw bytes.
  for (const std::string& a : c.args) *os << a << " ";
}

class LwprToolBadInput : public LwprTool, public testing::WithParamInterface<BadCall> {};

TEST_P(LwprToolBadInput, StopsWithAMessage) {
  const BadCall& c = GetParam();
  if (!c.inputs.empty()) QVTest::writeFile(dir.file("x"), c.inputs);
  if (!c.targets.empty()) QVTest::writeFile(dir.file("y"), c.targets);
  RunResult r = run(c.args);
  // A nonzero status or an abnormal end both pass here; the message check below tells the right
  // failure from another one.
  EXPECT_FALSE(r.exited && r.status == 0);
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_FALSE(QVTest::fileExists(dir.file("m")));
}

// One line of count values 1.
static std::string ones(int count) {
  // With 65536 values the line has 1 + 65535 * 2 = 131071 characters. That stays under the 131072
  // named in the test of overlong lines, so the count of values is what gets reported.
  std::string line = "1";
  for (int i = 1; i < count; i++) line += " 1";
  return line + "\n";
}

// Lines count from 1 in the messages. The empty strings leave `x' or `y' unwritten, and in the
// predict case `x' stands in the place of the model file.
INSTANTIATE_TEST_SUITE_P(
    Calls, LwprToolBadInput,
    testing::Values(
        BadCall{"1 2\n3\n",
                "1\n2\n",
                {"train", "x", "y", "m"},
                "file `x', line 2: 1 values instead of 2"},
        BadCall{"1 2\n3 4\n",
                "1\nabc\n",
                {"train", "x", "y", "m"},
                "file `y', line 2: `abc' is not a finite number"},
        BadCall{"1 2\n3 nan\n",
                "1\n2\n",
                {"train", "x", "y", "m"},
                "file `x', line 2: `nan' is not a finite number"},
        BadCall{"1 2\n3 4\n5 6\n",
                "1\n2\n",
                {"train", "x", "y", "m"},
                "file `y' ends at line 2, but file `x' has 3 lines"},
        BadCall{"\n", "1\n", {"train", "x", "y", "m"}, "file `x', line 1: no values"},
        BadCall{
            "", "", {"train", "inputs", "missing", "m"}, "could not open file `missing' for input"},
        BadCall{"1 2 3\n",
                "",
                {"predict", "x", "queries"},
                "model file `x' is not an LWPR model file or is damaged"},
        BadCall{"", "", {"train", "inputs", "targets"}, "usage: lwpr train INPUTS TARGETS MODEL"},
        BadCall{"", "", {"fit", "inputs", "targets", "m"}, "usage: lwpr train"},
        BadCall{"",
                "",
                {"report"},
                "inputs of unit scale (e.g. in [-1, 1]): -normalize std -initD \"<3:1,1,1 50>\""},
        // a line wider than a receptive field's matrices can hold is refused, not allocated
        BadCall{ones(65536), "1\n",
                {"train", "x", "y", "m"},
                "file `x', line 1: 65536 values; lines hold at most 2048"}));

TEST_F(LwprTool, InputThatIsNoTextOfLinesStopsWithStatusTwoNamingTheFile) {
  // a device without line ends is refused at the longest line, not read without end
  QVTest::writeFile(dir.file("long"), std::string(200000, ' ') + "1\n");
  // The length 10 is given because the literal holds two NUL bytes; built from the pointer alone,
  // the string would end before the first of them.
  QVTest::writeFile(dir.file("binary"), std::string("1 2\n3 4\0\0\n", 10));
  QVTest::writeFile(dir.file("one"), "1\n2\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"train", "/dev/zero", "one", "m"}, "file `/dev/zero', line 1: holds a NUL byte"},
      {{"train", "inputs", "/dev/zero", "m"}, "file `/dev/zero', line 1: holds a NUL byte"},
      {{"train", "long", "one", "m"},
       "file `long', line 1: longer than 131072 characters; lines hold at most 2048 values"},
      {{"train", "binary", "one", "m"}, "file `binary', line 2: holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    RunResult r = run(c.args);
    // Stricter than the parameterized test above: the program has to exit by itself, with status 2
    // exactly.
    EXPECT_TRUE(r.exited && r.status == 2) << r.status << " " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(QVTest::fileExists(dir.file("m")));
  }
}

TEST_F(LwprTool, UsageGoesToStandardErrorWithStatusTwoAndHelpToStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool onOutput;
  } cases[] = {{{}, 2, false}, {{"fit", "a"}, 2, false}, {{"--help"}, 0, true},
               {{"train", "--help"}, 0, true}};
  for (const Case& c : cases) {
    RunResult r = QVTest::runProgram(QVTest::buildProgram("lwpr"), c.args, dir.path());
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(c.status, r.status);
    const std::string& text = c.onOutput ? r.out : r.err;
    // Position 0 means that the text starts with the usage line, with no message before it.
    EXPECT_EQ(0u, text.find("usage: lwpr train INPUTS TARGETS MODEL")) << text;
    EXPECT_NE(std::string::npos, text.find("at most 2048 values")) << text;
    // The other stream has to stay empty, so that neither help nor usage is split over both.
    EXPECT_TRUE((c.onOutput ? r.err : r.out).empty());
  }
  // The calls ran in this folder, so a log opened by default would have shown up here.
  EXPECT_FALSE(QVTest::fileExists(dir.file("QV.log")));
}

TEST_F(LwprTool, WritesNoLogUnlessAsked) {
  // A log from an earlier run is put in place first: unchanged contents rule out both appending
  // and truncating, which a check for a missing file could not tell.
  QVTest::writeFile(dir.file("QV.log"), "a run's log\n");
  std::string lwpr = QVTest::buildProgram("lwpr");
  RunResult r = QVTest::runProgram(lwpr, {"train", "inputs", "targets", "model"}, dir.path());
  EXPECT_EQ(0, r.status) << r.err;
  r = QVTest::runProgram(lwpr, {"report", "model"}, dir.path());
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("a run's log\n", QVTest::readFile(dir.file("QV.log")));
  r = QVTest::runProgram(lwpr, {"report", "model", "-log", "tool.log"}, dir.path());
  EXPECT_EQ(0, r.status) << r.err;
  // The same report call with -log does write, which shows that the silence above is not just a
  // lack of anything to log.
  EXPECT_NE(std::string::npos, QVTest::readFile(dir.file("tool.log")).find("opening input file `model'"));
}

TEST_F(LwprTool, FailedSaveNamesTheFileKeepsTheOldModelAndEndsWithStatusOne) {
  expectSuccess(run({"train", "inputs", "targets", "model"}));
  std::string before = QVTest::readFile(dir.file("model"));
  // A folder of that name makes opening it for writing fail even for a superuser, whom permission
  // bits would not stop.
  ASSERT_EQ(0, mkdir(dir.file("model.tmp").c_str(), 0755));  // where the new model would go
  // Trains on other data than before, so a save that went through would show as a changed model
  // below.
  RunResult r = run({"train", "queries", "queries", "model"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("could not open file `model.tmp' for output: Is a directory"))
      << r.err;
  EXPECT_EQ(before, QVTest::readFile(dir.file("model")));
  EXPECT_TRUE(QVTest::fileExists(dir.file("model.tmp")));  // the folder is left alone

  // Here the parent folder is missing, so the same step fails for another system reason, which the
  // message must pass on.
  r = run({"train", "inputs", "targets", "no/such/folder/m"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find("`no/such/folder/m.tmp' for output: No such file or directory"))
      << r.err;
}

TEST_F(LwprTool, PredictWithTheWrongWidth) {
  expectSuccess(run({"train", "inputs", "targets", "model"}));
  QVTest::writeFile(dir.file("wide"), "1 2 3\n");
  // The file is well formed in itself; its width is wrong only against this model, so the message
  // has to name both.
  RunResult r = run({"predict", "model", "wide"});
  EXPECT_NE(r.err.find("file `wide' has 3 values per line, but the model `model' has 2 inputs"),
            std::string::npos)
      << r.err;
}
