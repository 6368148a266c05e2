// The activation scan on a whole recorded arm3 run: the fields every learn
// updates and every prediction uses are those the field-by-field activation
// selects, and the predictions agree with the literal form.
#include "app/learner_reader.h"
#include "bench/lwpr_replay.h"

#include <gtest/gtest.h>

#include "run_support.h"

TEST(LwprReplay, ScanOfARecordedArm3Run) {
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, "-nolog -gui 0");
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<QV::arr> inputs = LwprReplay::readRows(dir + "/train_inputs");
  std::vector<QV::arr> targets = LwprReplay::readRows(dir + "/train_targets");
  std::vector<QV::arr> tests = LwprReplay::readRows(dir + "/test_inputs");
  ASSERT_GT(inputs.size(), 9000u);
  ASSERT_EQ(inputs.size(), targets.size());

  // the driver's model: the example's settings, divisors (2, 10, 10) per joint
  QVTest::useCommandLine({"-cfg", dir + "/QV.cfg", "-verbosity", "0"});
  LwprModel m(QV::readLwprSettings());
  m.normalization.resize(9);
  for (uint32_t i = 0; i < 9; i++) m.normalization(i) = i % 3 ? 10 : 2;
  LwprReplay::Findings f = LwprReplay::replay(m, inputs, targets, tests, 2000, 7);
  EXPECT_EQ(f.differences, 0) << f.first;
  EXPECT_LE(f.activationError, 1e-9);
  EXPECT_LE(f.predictionError, 1e-9);
  EXPECT_GT(f.updated, 100000);
  EXPECT_GT(f.used, 100000);
  std::cout << "compared " << f.visits << " activations: " << f.updated << " updates, " << f.used
            << " uses in predictions, " << f.nearThreshold << " differences within rounding of a "
            << "threshold; activations agree to " << f.activationError << ", predictions to "
            << f.predictionError << std::endl;
}
