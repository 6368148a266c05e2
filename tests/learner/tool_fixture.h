// The lwpr tool run on small files in a directory of its own: 400 samples of a function of two
// inputs drawn from [-1, 1]^2, a few query points, and the tool's calls with options of the
// fixture's own after the test's.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../std/test_support.h"

class LearnerToolTest : public testing::Test {
 protected:
  QVTest::TempDir dir;
  std::vector<std::string> options = {"-nolog"};  // appended to every call

  // Writes "inputs" and "targets" (400 samples of target, seed 4) and "queries".
  void writeSamples(double (*target)(double, double), const std::string& queries) {
    std::ostringstream inputs, targets;
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int k = 0; k < 400; k++) {
      double x1 = u(rng), x2 = u(rng);
      inputs << x1 << " " << x2 << "\n";
      targets << target(x1, x2) << "\n";
    }
    QVTest::writeFile(dir.file("inputs"), inputs.str());
    QVTest::writeFile(dir.file("targets"), targets.str());
    QVTest::writeFile(dir.file("queries"), queries);
  }

  // Runs the tool with args and the fixture's options in the directory.
  QVTest::RunResult run(std::vector<std::string> args) {
    args.insert(args.end(), options.begin(), options.end());
    return QVTest::runProgram(QVTest::buildProgram("lwpr"), args, dir.path());
  }

  // The run must have ended normally.
  static void expectSuccess(const QVTest::RunResult& r) {
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
  }
};
