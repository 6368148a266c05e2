// The lwpr tool with `-learner ssgp': train, predict and report on small files,
// divisors from the training inputs, and the messages of a wrong learner or file.
#include <cstdlib>

#include "../learner/tool_fixture.h"
#include "ssgp_fixture.h"

using QVTest::RunResult;

class SsgpTool : public LearnerToolTest {
 protected:
  // y = sin(2 x1) cos(x2)
  static double target(double x1, double x2) { return std::sin(2 * x1) * std::cos(x2); }

  void SetUp() override {
    writeSamples(target, "0 0\n0.5 -0.5\n-0.7 0.9\n");
    options = {"-nolog", "-learner", "ssgp"};
  }
};

TEST_F(SsgpTool, TrainPredictReport) {
  RunResult trained = run({"train", "inputs", "targets", "model", "-ssgp_features", "200",
                           "-ssgp_length_scales", "[0.8 1.2]", "-ssgp_noise", "1e-3"});
  expectSuccess(trained);
  EXPECT_EQ(trained.out, "trained on 400 samples: 200 features\n");
  std::string model = QVTest::readFile(dir.file("model"));
  EXPECT_EQ(model.substr(0, 58),
            "SparseSpectrumGp 2\ninputs 2\noutputs 1\nfeatures 200\nseed 1\n");

  RunResult predicted = run({"predict", "model", "queries"});
  expectSuccess(predicted);
  std::vector<std::string> lines = QVTest::lines(predicted.out);
  ASSERT_EQ(lines.size(), 3u) << predicted.out;
  double targets[] = {target(0, 0), target(0.5, -0.5), target(-0.7, 0.9)};
  for (int k = 0; k < 3; k++) EXPECT_NEAR(std::stod(lines[k]), targets[k], 0.01) << lines[k];

  RunResult reported = run({"report", "model"});
  expectSuccess(reported);
  EXPECT_EQ(QVTest::lines(reported.out)[0],
            "sparse-spectrum GP: 2 inputs, 1 outputs, 200 features, noise 0.001, forgetting 1, "
            "seed 1, 400 samples");
}

// `normalize std' stores the inputs' standard deviations (about sqrt(1/3)) as the divisors;
// `useNorm' stores those of `norm'.
TEST_F(SsgpTool, InputDivisors) {
  struct Case {
    std::vector<std::string> args;
    double first, second, tolerance;
  } cases[] = {
      {{"-normalize", "std"}, std::sqrt(1 / 3.0), std::sqrt(1 / 3.0), 0.05},
      {{"-useNorm", "1", "-norm", "[2 4]"}, 2, 4, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"train", "inputs", "targets", "model", "-ssgp_features", "20"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectSuccess(run(args));
    std::string model = QVTest::readFile(dir.file("model"));
    size_t at = model.find("\nnormalization ");
    ASSERT_NE(at, std::string::npos);
    char* end;
    double first = std::strtod(model.c_str() + at + 15, &end);
    double second = std::strtod(end, nullptr);
    EXPECT_NEAR(first, c.first, c.tolerance) << c.args[0];
    EXPECT_NEAR(second, c.second, c.tolerance) << c.args[0];
  }
}

// A learner of another name, and an LWPR model read as a sparse-spectrum one, stop with a message.
TEST_F(SsgpTool, WrongLearnerOrFileStops) {
  RunResult r = run({"train", "inputs", "targets", "model", "-learner", "gp"});
  EXPECT_FALSE(r.exited && r.status == 0);
  EXPECT_NE(r.err.find("setting `learner' must be lwpr or ssgp, not `gp'"), std::string::npos)
      << r.err;
  QVTest::writeFile(dir.file("lwpr_model"), "LWPR\n parameters: 2 1\n");
  r = run({"predict", "lwpr_model", "queries"});
  EXPECT_FALSE(r.exited && r.status == 0);
  EXPECT_NE(r.err.find("model file `lwpr_model' is not a sparse-spectrum model file (no "
                       "`SparseSpectrumGp' header)"),
            std::string::npos)
      << r.err;
}
