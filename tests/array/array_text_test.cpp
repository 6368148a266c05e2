// The array text form: tagged and raw writing, reading both input forms, and
// the halts of malformed array text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "array/array_text.h"
#include "tests/array/array_fixture.h"
#include "tests/std/test_support.h"

using QV::Array;
using QVTest::literal;

namespace {

// The text of a: what the stream operator writes, or the untagged form.
std::string text(const Array<double>& a, bool raw) {
  // A new stream has the default format of six significant digits, which the expected strings rely
  // on.
  std::ostringstream os;
  if (raw)
    QV::writeUntagged(os, a);
  else
    os << a;
  return os.str();
}

// The array read from text.
Array<double> parse(const std::string& s) {
  std::istringstream is(s);
  // Starts without dimensions, so input that assigns nothing yields an empty array.
  Array<double> a;
  is >> a;
  return a;
}

}  // namespace

TEST(ArrayText, WritesTaggedAndRawForms) {
  // A zero extent may stand in any place: the tagged text still records the full shape, while the
  // raw text has no elements to show it.
  Array<double> none, empty1(0), empty2(0, 3), empty3(2, 0, 2);
  struct Case {
    const char* name;
    Array<double> a;
    std::string tagged, raw;
  } cases[] = {
      {"no dimensions", none, "<0>", ""},
      {"vector", counting(3), "<1:3 1 2 3>", " 1 2 3"},
      {"matrix", counting(2, 3), "<2:2,3\n 1 2 3\n 4 5 6>\n", " 1 2 3\n 4 5 6"},
      {"row", counting(1, 3), "<2:1,3\n 1 2 3>\n", " 1 2 3"},
      {"3D", counting(2, 2, 2), "<3:2,2,2\n 1 2\n 3 4\n\n 5 6\n 7 8\n>\n", " 1 2\n 3 4\n\n 5 6\n 7 8\n"},
      {"empty vector", empty1, "<1:0>", ""},
      {"empty matrix", empty2, "<2:0,3>\n", ""},
      {"empty 3D", empty3, "<3:2,0,2\n\n>\n", ""},
  };
  // The tagged forms with two or three dimensions end in a line end after the closing bracket;
  // vectors do not, which lets them stand inside a line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(c.a, false), c.tagged);
    EXPECT_EQ(text(c.a, true), c.raw);
  }
}

TEST(ArrayText, SeparatorsAndNumberFormat) {
  std::ostringstream os;
  // The first separator goes before each element and the second before each row, which is why both
  // appear together after the header. The comma between the extents and the final line end do not
  // depend on them.
  QV::write(os, counting(2, 2), ",", ";");
  EXPECT_EQ(os.str(), "<2:2,2;,1,2;,3,4>\n");

  Array<double> v(4);
  v(0) = 1.0 / 3;
  v(1) = 1e-7;
  v(2) = 1234567;
  v(3) = -0.5;
  // Six significant digits: 1234567 is rounded to 1.23457e+06, so written text does not in general
  // restore the exact value.
  EXPECT_EQ(text(v, false), "<1:4 0.333333 1e-07 1.23457e+06 -0.5>");
}

TEST(ArrayText, WritesArraysOfArrays) {
  Array<Array<double>> list(2);
  list(0) = counting(2);
  list(1) = counting(2);
  list(1)(0) = 3;
  list(1)(1) = 4;
  std::ostringstream os;
  os << list;
  // Each inner array is written with its own tag, in the place of an element of the outer one.
  EXPECT_EQ(os.str(), "<1:2 <1:2 1 2> <1:2 3 4>>");
  std::ostringstream raw;
  QV::writeUntagged(raw, list);
  // Two spaces come together because the outer array puts one before each element and the raw
  // inner vector starts with its own.
  EXPECT_EQ(raw.str(), "  1 2  3 4");
}

TEST(ArrayText, ReadsBothFormsRegardlessOfWhiteSpace) {
  // Results are compared as written text, which covers shape and values at once. In the bracket
  // form, semicolons separate rows, and without one the result is a vector.
  struct Case {
    const char* input;
    std::string written;  // tagged text of the result
  } cases[] = {
      {"<1:3 1 2 3>", "<1:3 1 2 3>"},
      {"<2:2,3 1 2 3 4 5 6>", "<2:2,3\n 1 2 3\n 4 5 6>\n"},
      {" \r\n\t<2:2,3\n 1 2 3\n 4 5 6>\n", "<2:2,3\n 1 2 3\n 4 5 6>\n"},
      {"< 3 : 1 , 2 , 2\t1 2 3 4 >", "<3:1,2,2\n 1 2\n 3 4\n>\n"},
      {"<1:0>", "<1:0>"},
      {"[1 2; 3 4]", "<2:2,2\n 1 2\n 3 4>\n"},
      {"[ 1\n2 ;\r\n3 4 ]", "<2:2,2\n 1 2\n 3 4>\n"},
      {"[]", "<1:0>"},
      {"[1 2 3]", "<1:3 1 2 3>"},
      {"[1 2; 3 4 5 6]", "<2:3,2\n 1 2\n 3 4\n 5 6>\n"},  // only divisibility is checked
      {"[-1.5e2;2;3]", "<2:3,1\n -150\n 2\n 3>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(text(parse(c.input), false), c.written);
  }
}

TEST(ArrayText, WrittenTextReadsBack) {
  for (const Array<double>& a : {counting(5), counting(3, 4), counting(2, 3, 2)}) {
    Array<double> b = parse(text(a, false));
    // Text is compared rather than values; the small whole numbers used here are written in full,
    // so nothing is lost on the way.
    EXPECT_EQ(text(b, false), text(a, false));
  }
}

TEST(ArrayText, ZeroDimensionsAndOtherFirstCharactersLeaveTheArray) {
  Array<double> a = counting(4);
  // Three reads share this stream, so each one also shows how much the previous one consumed.
  std::istringstream is("<0> x 9");
  is >> a;
  EXPECT_TRUE(is.good());
  EXPECT_EQ(text(a, false), "<1:4 1 2 3 4>");
  is >> a;  // "x" is consumed without a message
  EXPECT_TRUE(is.good());
  EXPECT_EQ(text(a, false), "<1:4 1 2 3 4>");
  double rest;
  is >> rest;
  // Reading 9 proves that the second read took only the x and the stream stayed usable.
  EXPECT_EQ(rest, 9);

  // A zero-dimension tag without its closing bracket is milder than other malformed text: it
  // prints a warning and sets the stream's fail bit, but the program goes on and the array keeps
  // its 4 elements.
  std::istringstream bad("<0 ;");
  testing::internal::CaptureStdout();
  bad >> a;
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "WARNING: scanning of constant string `>' failed! (read instead: `;')\n");
  EXPECT_TRUE(bad.fail());
  EXPECT_EQ(a.N(), 4u);
}

TEST(ArrayText, MalformedTextHalts) {
  // Element numbers count from 1 in the tagged form and from 0 in the bracket form: the x in "<1:3
  // 1 x 3>" is the 2-th element, whereas "[1 2" ends looking for element 2 after reading 0 and 1.
  // A row is named only when a semicolon closes it; the last row is covered by the check that the
  // total divides by the width.
  struct Case {
    const char* input;
    std::string message;  // what follows " --- " in the frame
  } cases[] = {
      {"<", "could not read array tag --- "},
      {"<x:1>", "could not read array tag --- "},
      {"<2:2;3 1 2 3 4 5 6>", "could not read array's dimensions --- "},
      {"<2:2,", "could not read array's dimensions --- "},
      {"<1:3 1 x 3>", "could not read 2-th element of an array --- "},
      {"<1:4 x 2 3 4>", "could not read 1-th element of an array --- "},
      {"<1:3 1 2>", "could not read array end tag --- "},
      {"<1:3 1 2 3", "could not read array end tag --- "},
      {"<1:2 1 2 3>", "could not read array end tag --- "},
      {"[1 2; 3]", "CHECK failed: mis-structured array --- "},
      {"[1 2; 3; 4 5]", "CHECK failed: mis-structured array in row 1 --- "},
      {"[1 2; 3 4; 5]", "CHECK failed: mis-structured array --- "},
      {"[1, 2]", "error when reading 1th element in readRaw --- "},
      {"[1 2", "error when reading 2th element in readRaw --- "},
      {"[1 2;]", "error when reading 2th element in readRaw --- "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The pattern is tied to the end of the error output, so anything printed after the message
    // would fail the case.
    EXPECT_DEATH(parse(c.input), "\n --- " + literal(c.message) + "\n$");
  }
}

TEST(ArrayText, ShortArrayWarnsBeforeItHalts) {
  // Death tests match only standard error, so the child process redirects its output there. The
  // ".*" spans the start of the halt message that lies between the warning and the reason.
  EXPECT_DEATH(
      {
        dup2(2, 1);  // the warning goes to standard output
        parse("<1:3 1 2>");
      },
      literal("WARNING: scanning of constant string `>' failed! (read instead: `')\n") +
          ".* --- could not read array end tag --- ");
  EXPECT_DEATH(
      {
        dup2(2, 1);
        parse("<2:2;3 1 2 3 4 5 6>");
      },
      literal("WARNING: scanning of constant string `,' failed! (read instead: `;')\n") +
          ".*could not read array's dimensions");
}

namespace {

// The fast digits of the default format give exactly the stream's own text.
TEST(ArrayText, DefaultNumberFormatMatchesTheStream) {
  // A fixed seed makes a failure repeatable.
  std::mt19937_64 random(7);
  // Edge cases of the six-digit format: 1e-4 is still written in fixed form and 1e-5 with an
  // exponent, 999999.5 rounds up to 1e+06, and zeros, infinities and NaNs come with both signs.
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.1, 1e-5, 1e-4, 123456.0, 1234567.0,
                                 1e300, -1e-300, 4.9e-324, 0.000123456789, 99999.95, 999999.5,
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(),
                                 -std::numeric_limits<double>::quiet_NaN()};
  for (int i = 0; i < 20000; i++) {
    // Random bit patterns reach all magnitudes, including subnormals and NaNs; memcpy reinterprets
    // them without breaking the aliasing rules.
    uint64_t bits = random();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    values.push_back(x);
    // Adds values of ordinary size, which random bits seldom give: whole numbers from -1000000 to
    // 999999 times a power of two from 2^-40 to 2^39.
    values.push_back(std::ldexp((double)(random() % 2000000) - 1e6, (int)(random() % 80) - 40));
  }
  QV::Array<double> a((uint32_t)values.size());
  for (uint32_t i = 0; i < a.N(); i++) a(i) = values[i];
  // This local stream hides the imported helper of the same name, so the pattern function cannot
  // be called by its short name in this test.
  std::ostringstream fast, literal;
  QV::writeUntagged(fast, a);
  for (double v : values) literal << " " << v;
  EXPECT_EQ(literal.str(), fast.str());
  // another format goes through the stream
  std::ostringstream precise, reference;
  // Both streams need the same precision, since the reference is only as good as its match with
  // the format under test.
  precise.precision(12);
  reference.precision(12);
  QV::writeUntagged(precise, a);
  for (double v : values) reference << " " << v;
  EXPECT_EQ(reference.str(), precise.str());
}

// A data line is the raw text of its arrays, one after the other, and a line end: the same
// text as the stream writes element by element, for vectors, matrices (rows after the first
// on lines of their own), empty arrays, a line longer than the writer's buffer, and another
// number format.
TEST(ArrayText, DataLineIsTheRawTextOfItsArrays) {
  // Values are spread over magnitudes by factors from 10^-6 to 10^6, repeating every 13 elements,
  // so one array mixes fixed and exponent notation.
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> u(-1e3, 1e3);
  Array<double> row(3), matrix(2, 3), single(1, 4), empty, tall(5, 2), longRow(700);
  for (Array<double>* a : {&row, &matrix, &single, &tall, &longRow})
    for (uint32_t k = 0; k < a->N(); k++) a->elements[k] = u(random) * std::pow(10, (int)(k % 13) - 6);
  // Set after the random fill, which would otherwise overwrite these two special values.
  row(1) = -0.0;
  row(2) = std::numeric_limits<double>::quiet_NaN();
  // the element-by-element text of one array in the raw form
  auto raw = [](std::ostream& os, const Array<double>& a) {
    // For an empty array the width is 0, but the loop below then never runs, so there is no
    // division by zero.
    uint32_t width = a.nd() == 2 ? a.d1() : a.N();
    for (uint32_t k = 0; k < a.N(); k++) {
      if (k > 0 && k % width == 0) os << "\n";
      os << " " << a.elements[k];
    }
  };
  struct Case {
    // Pointers let one array appear twice in a line and avoid copying.
    std::vector<const Array<double>*> arrays;
  } cases[] = {{{&row}}, {{&matrix}}, {{&row, &empty, &single, &row}}, {{&tall, &matrix}},
               {{&longRow, &matrix, &longRow}}, {{&empty}}};
  // 6 is the stream's default precision and 9 is not, so both ways of formatting numbers are
  // covered.
  for (int precision : {6, 9}) {
    for (const Case& c : cases) {
      std::ostringstream written, expected;
      written.precision(precision);
      expected.precision(precision);
      // A braced list has its length fixed in the source, so each array count needs a branch of
      // its own. The default branch reads four entries; a case with five arrays would need another
      // branch, or its last array would be dropped.
      switch (c.arrays.size()) {
        case 1: QV::writeDataLine(written, {c.arrays[0]}); break;
        case 2: QV::writeDataLine(written, {c.arrays[0], c.arrays[1]}); break;
        case 3: QV::writeDataLine(written, {c.arrays[0], c.arrays[1], c.arrays[2]}); break;
        default: QV::writeDataLine(written, {c.arrays[0], c.arrays[1], c.arrays[2], c.arrays[3]});
      }
      // The arrays follow one another without a separator, as each element brings its own leading
      // space; a line with only an empty array is just the line end.
      for (const Array<double>* a : c.arrays) raw(expected, *a);
      expected << "\n";
      EXPECT_EQ(written.str(), expected.str()) << c.arrays.size() << " arrays, precision "
                                               << precision;
    }
  }
}

}  // namespace
