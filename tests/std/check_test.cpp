// The check frame, the halt frame, the warning line and the halt hook.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "std/check.h"
#include "test_support.h"

using QVTest::literal;

// The exact frame for a message at a line of this file.
static std::string frame(int line, const std::string& message, bool isCheck) {
  // The anchors ^ and $ make the pattern cover all of standard error, so a stray line before or
  // after the frame fails the test. With isCheck false the message follows the dashes directly.
  return "^" + literal("HALT:tests/std/check_test.cpp:" + std::to_string(line) + ":\n --- " +
                       (isCheck ? "CHECK failed: " : "") + message + " --- \n") + "$";
}

TEST(CheckFrame, FailedCheckPrintsFrameWithMessageStream) {
  // The line is read in the same source line as the macro, since the frame reports the macro's own
  // line; splitting the two would make the expected number wrong.
  int line = __LINE__; EXPECT_DEATH(QV_CHECK(1 + 1 == 3, "sum is " << 1 + 1 << " (" << 'x' << ")"), frame(line, "sum is 2 (x)", true));
}

TEST(CheckFrame, HaltPrintsFrameWithoutCheckText) {
  int line = __LINE__; EXPECT_DEATH(QV_HALT("could not read " << 2 << "-th element"), frame(line, "could not read 2-th element", false));
}

TEST(CheckFrame, ExplicitFileNameReplacesSourceName) {
  int line = __LINE__; EXPECT_DEATH(QV_CHECK_AT("src/lwpr", false, "am I counting wrong?"), "^" + literal("HALT:src/lwpr:" + std::to_string(line) + ":\n --- CHECK failed: am I counting wrong? --- \n") + "$");
  // The line is read again because this halt sits one line further down than the check above.
  line = __LINE__; EXPECT_DEATH(QV_HALT_AT("src/lwpr", "x"), "^" + literal("HALT:src/lwpr:" + std::to_string(line) + ":\n --- x --- \n") + "$");
}

TEST(CheckFrame, StopEndsAtOnceWithStatusOneAndAUsageMistakeWithTwo) {
  EXPECT_EXIT(QV_HALT("stop"), testing::ExitedWithCode(1), "stop");
  EXPECT_EXIT(QV_CHECK(false, "stop"), testing::ExitedWithCode(1), "CHECK failed: stop");
  int line = __LINE__; EXPECT_EXIT(QV_USAGE_HALT("unknown setting `-x'"), testing::ExitedWithCode(2), frame(line, "unknown setting `-x'", false));
}

// Writes a line to a buffered file, then halts.
static void writeAndHalt(const char* file) {
  // The file is neither flushed nor closed, so the text is still in the stdio buffer when the halt
  // comes.
  FILE* f = fopen(file, "w");
  fputs("buffered, never flushed\n", f);
  QV_HALT("stop");
}

TEST(CheckFrame, HaltEndsAtOnceWithoutTheNormalExit) {
  QVTest::TempDir dir;
  EXPECT_EXIT(writeAndHalt(dir.file("f").c_str()), testing::ExitedWithCode(1), "stop");
  EXPECT_EQ("", QVTest::readFile(dir.file("f")));  // exit() would have flushed it
}

TEST(CheckFrame, PassingCheckDoesNotEvaluateItsMessage) {
  int evaluated = 0;
  // The increment is a side effect that would show up as 1 if the message were built for a
  // condition that holds.
  QV_CHECK(2 > 1, "never " << ++evaluated);
  EXPECT_EQ(evaluated, 0);
}

TEST(CheckFrame, WarningLineAndRunGoesOn) {
  testing::internal::CaptureStderr();
  int line = __LINE__; QV_WARNING("could not open file `" << "x" << "' for output");
  QV_WARNING_AT("src/lwpr", "second");
  std::string err = testing::internal::GetCapturedStderr();
  // The second warning is expected at line + 1, so the two warnings must stay on adjacent lines.
  EXPECT_EQ(err, "tests/std/check_test.cpp:" + std::to_string(line) +
                     ": could not open file `x' for output\n"
                     "src/lwpr:" + std::to_string(line + 1) + ": second\n");
}

// A hook that ends the process with a status made of the message's length.
static void exitWithMessageLength(const std::string& message) { _exit((int)message.size()); }

TEST(CheckFrame, HaltHookRunsAfterTheFrame) {
  // The hook receives the bare message without the frame: "hooked" has 6 characters, hence status
  // 6. The hook is set inside the death test's child process, so it does not reach other tests.
  EXPECT_EXIT(
      {
        QV::setHaltHook(exitWithMessageLength);
        QV_HALT("hooked");
      },
      testing::ExitedWithCode(6), "HALT:.* --- hooked --- \n$");
  // For a failed check the hook's message includes the prefix: 14 characters of "CHECK failed: "
  // and 2 of "x1" give 16.
  EXPECT_EXIT(
      {
        QV::setHaltHook(exitWithMessageLength);
        QV_CHECK(false, "x" << 1);
      },
      testing::ExitedWithCode(16), "CHECK failed: x1");  // "CHECK failed: x1"
}

// A halt action that writes its context's text to standard error.
static void writeContext(void* context) { fprintf(stderr, "action %s\n", (const char*)context); }

TEST(CheckFrame, HaltActionsRunOnceAfterTheFrameAndBeforeTheHook) {
  static char first[] = "one", second[] = "two", removed[] = "gone";
  // All three actions share one function, so removal has to match the context as well; the
  // remaining two run in the order they were added.
  EXPECT_DEATH(
      {
        QV::addHaltAction(writeContext, first);
        QV::addHaltAction(writeContext, removed);
        QV::addHaltAction(writeContext, second);
        QV::removeHaltAction(writeContext, removed);
        QV_HALT("stop");
      },
      "^HALT:.* --- stop --- \naction one\naction two\n$");
}

TEST(CheckFrame, HaltRunsOnlyTheActionsOfItsThread) {
  static char mine[] = "mine", other[] = "other";
  // The join ensures that the other thread's action has been added before the halt, so its absence
  // from the output is not a matter of timing.
  EXPECT_DEATH(
      {
        std::thread t([] { QV::addHaltAction(writeContext, other); });
        t.join();
        QV::addHaltAction(writeContext, mine);
        QV_HALT("stop");
      },
      "^HALT:.* --- stop --- \naction mine\n$");
}
