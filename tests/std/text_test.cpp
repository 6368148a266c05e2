// The text-reading utilities: skip, the constant-token scan, readUntil, skipLine.
#include <gtest/gtest.h>

#include <sstream>

#include "std/text.h"

// The characters left in the stream.
static std::string rest(std::istream& is) {
  // Clears the end or fail state the tested call may have left, since get() on such a stream
  // returns EOF at once and the remainder would look empty. Tests that check the state must
  // therefore do so before calling this.
  is.clear();
  std::string r;
  for (int c; (c = is.get()) != EOF;) r.push_back((char)c);
  return r;
}

TEST(Skip, ReadsWhileInSetAndLeavesTheFirstOther) {
  struct Case {
    std::string input;
    const char* set;
    std::string left;
  } cases[] = {
      {"  \t x y", " \t", "x y"},
      {"::= \n5 6", " :=\n\r\t", "5 6"},
      {"abc", " ", "abc"},
      {"", " ", ""},
      {"   ", " ", ""},
      {std::string("\0 x", 3), " ", std::string("\0 x", 3)},  // NUL never belongs to a set
  };
  // The NUL case gives its length, 3, because a string built from the bare literal would end
  // before the first character.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream is(c.input);
    QV::skip(is, c.set);
    EXPECT_EQ(rest(is), c.left);
  }
}

TEST(Expect, MatchingTokenIsConsumedSilently) {
  std::istringstream is(" \r\n\t<2:3");
  testing::internal::CaptureStdout();
  QV::expect(is, "<2:");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(is.good());
  EXPECT_EQ(rest(is), "3");
}

// Leading blanks stay consumed while the compared characters go back: " ;3 4" leaves ";3 4". The
// warning quotes as many characters as the token has, "LWPX" for "LWPR", or fewer when the input
// ends first, as with "ab" for "abc".
TEST(Expect, MismatchPutsBackFailsAndWarns) {
  struct Case {
    std::string input;
    const char* token;
    std::string warning, left;
  } cases[] = {
      {" ;3 4", ",", "WARNING: scanning of constant string `,' failed! (read instead: `;')\n", ";3 4"},
      {"LWPX rest", "LWPR", "WARNING: scanning of constant string `LWPR' failed! (read instead: `LWPX')\n",
       "LWPX rest"},
      {"ab", "abc", "WARNING: scanning of constant string `abc' failed! (read instead: `ab')\n", "ab"},
      {"", ">", "WARNING: scanning of constant string `>' failed! (read instead: `')\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream is(c.input);
    // Each case needs its own capture, begun before the call and ended by GetCapturedStdout, as
    // gtest allows one stdout capture at a time.
    testing::internal::CaptureStdout();
    QV::expect(is, c.token);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.warning);
    EXPECT_TRUE(is.fail());
    EXPECT_EQ(rest(is), c.left);
  }
}

// The input would match the token, so the empty quote and the untouched "> more" show that the
// earlier failure alone decides.
TEST(Expect, AlreadyFailedInputReadsNothing) {
  std::istringstream is("> more");
  is.setstate(std::ios::failbit);
  testing::internal::CaptureStdout();
  QV::expect(is, ">");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING: scanning of constant string `>' failed! (read instead: `')\n");
  EXPECT_TRUE(is.fail());
  EXPECT_EQ(rest(is), "> more");
}

TEST(ReadUntil, StopsBeforeTheSetOrAtTheEnd) {
  std::istringstream is("name value\nnext");
  EXPECT_EQ(QV::readUntil(is, " \n"), "name");
  EXPECT_EQ(is.get(), ' ');
  EXPECT_EQ(QV::readUntil(is, "\n"), "value");
  // The second readUntil stopped before the line end; skipping it lets the next read start at
  // "next" instead of returning an empty text.
  QV::skipLine(is);
  EXPECT_EQ(QV::readUntil(is, "\n"), "next");
  EXPECT_TRUE(is.good());  // the end of input is cleared
  QV::skipLine(is);        // at the end: returns
  EXPECT_EQ(rest(is), "");
}
