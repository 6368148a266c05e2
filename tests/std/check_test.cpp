// The check frame, the halt frame, the warning line and the halt hook.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "std/check.h"
#include "test_support.h"

using QVTest::literal;

// The exact frame for a message at a line of this file.
static std::string frame(int line, const std::string& message, bool isCheck) {
  return "^" + literal("HALT:tests/std/check_test.cpp:" + std::to_string(line) + ":\n --- " +
                       (isCheck ? "CHECK failed: " : "") + message + " --- \n") + "$";
}

TEST(CheckFrame, FailedCheckPrintsFrameWithMessageStream) {
  int line = __LINE__; EXPECT_DEATH(QV_CHECK(1 + 1 == 3, "sum is " << 1 + 1 << " (" << 'x' << ")"), frame(line, "sum is 2 (x)", true));
}

TEST(CheckFrame, HaltPrintsFrameWithoutCheckText) {
  int line = __LINE__; EXPECT_DEATH(QV_HALT("could not read " << 2 << "-th element"), frame(line, "could not read 2-th element", false));
}

TEST(CheckFrame, ExplicitFileNameReplacesSourceName) {
  int line = __LINE__; EXPECT_DEATH(QV_CHECK_AT("src/lwpr", false, "am I counting wrong?"), "^" + literal("HALT:src/lwpr:" + std::to_string(line) + ":\n --- CHECK failed: am I counting wrong? --- \n") + "$");
  line = __LINE__; EXPECT_DEATH(QV_HALT_AT("src/lwpr", "x"), "^" + literal("HALT:src/lwpr:" + std::to_string(line) + ":\n --- x --- \n") + "$");
}

TEST(CheckFrame, StopIsAbnormalTermination) {
  EXPECT_EXIT(QV_HALT("stop"), testing::KilledBySignal(SIGABRT), "stop");
  EXPECT_EXIT(QV_CHECK(false, "stop"), testing::KilledBySignal(SIGABRT), "CHECK failed: stop");
}

TEST(CheckFrame, PassingCheckDoesNotEvaluateItsMessage) {
  int evaluated = 0;
  QV_CHECK(2 > 1, "never " << ++evaluated);
  EXPECT_EQ(evaluated, 0);
}

TEST(CheckFrame, WarningLineAndRunGoesOn) {
  testing::internal::CaptureStderr();
  int line = __LINE__; QV_WARNING("could not open file `" << "x" << "' for output");
  QV_WARNING_AT("src/lwpr", "second");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "tests/std/check_test.cpp:" + std::to_string(line) +
                     ": could not open file `x' for output\n"
                     "src/lwpr:" + std::to_string(line + 1) + ": second\n");
}

// A hook that ends the process with a recognisable status.
static void exitThree() { _exit(3); }

TEST(CheckFrame, HaltHookRunsAfterTheFrame) {
  EXPECT_EXIT(
      {
        QV::setHaltHook(exitThree);
        QV_HALT("hooked");
      },
      testing::ExitedWithCode(3), "HALT:.* --- hooked --- \n$");
}

// A hook that prints the halt's message on its own line and ends the process.
static void printMessage() {
  std::string line = std::string("message: ") + QV::haltMessage() + "\n";
  ssize_t written = write(2, line.data(), line.size());
  _exit(written > 0 ? 4 : 5);
}

TEST(CheckFrame, HaltHookGetsTheFramedMessage) {
  EXPECT_EXIT(
      {
        QV::setHaltHook(printMessage);
        QV_CHECK(1 > 2, "one is " << 1);
      },
      testing::ExitedWithCode(4), " --- CHECK failed: one is 1 --- \nmessage: CHECK failed: one is 1\n$");
  EXPECT_EXIT(
      {
        QV::setHaltHook(printMessage);
        QV_HALT("plain " << 2.5);
      },
      testing::ExitedWithCode(4), " --- plain 2.5 --- \nmessage: plain 2.5\n$");
}
