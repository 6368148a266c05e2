// Malformed configuration files and command lines: every input ends in a value
// or in one of the parameter and array-text halts, never in a crash or a hang.
#include "param_fixture.h"
#include "tests/std/asan_options.h"

using QVTest::literal;

namespace {

struct Input {
  const char* name;
  std::string text;  // the value text: after "v = " in the file, or the argument after "-v"
  char type;         // as ParameterTest::valueOf
  std::string value; // the printed value, when the input is readable
  std::string halt;  // otherwise a regular expression for the halt message
};

// Bytes 1..255 without the characters that could end a tag or a value.
std::string binaryBytes() {
  std::string s;
  for (int i = 1; i < 256; i++)
    if (!std::strchr(" \t\n\r:=", i)) s.push_back((char)i);
  return s;
}

const std::string megabyte(1 << 20, '7');

// Stands for the read-error halt of the source the value comes from.
const std::string readError = "@read";

std::vector<Input> inputs() {
  return {
      {"overflowing double", "1e999", 'd', "", readError},
      {"word for a number", "fast", 'd', "", readError},
      {"empty value", "", 'd', "", readError},
      {"binary value", binaryBytes(), 'd', "", readError},
      {"number then binary", "0.5" + binaryBytes(), 'd', "", readError},  // no number's end
      {"megabyte number", megabyte, 'd', "", readError},  // beyond the doubles
      {"megabyte text", "x" + megabyte, 's', "x" + megabyte, ""},
      {"negative count", "-1", 'u', "", readError},
      {"count beyond 32 bits", "4294967296", 'u', "", readError},
      {"long beyond 32 bits", "2147483648", 'l', "", readError},
      {"int beyond 32 bits", "99999999999", 'i', "", readError},
      {"bool as word", "true", 'b', "", readError},
      {"bool as 2", "2", 'b', "", readError},
      {"bool as -1", "-1", 'b', "", readError},
      {"unterminated brackets", "[1 2", 'a', "", readError},  // the setting is named
      {"brackets, ragged rows", "[1 2; 3]", 'a', "", literal("CHECK failed: mis-structured array --- ")},
      {"brackets, ragged middle row", "[1 2; 3; 4 5]", 'a', "", literal("mis-structured array in row 1")},
      {"brackets, comma", "[1, 2]", 'a', "", readError},  // the setting is named
      {"brackets, overflow", "[1 1e999]", 'a', "", literal("error when reading 1th element in readRaw")},
      {"brackets, only divisibility", "[1 2; 3 4 5 6]", 'a', "<2:3,2\n 1 2\n 3 4\n 5 6>\n", ""},
      {"unterminated tag", "<1:3 1 2", 'a', "", literal("could not read array end tag")},
      {"short tagged array", "<1:3 1 2>", 'a', "", literal("could not read array end tag")},
      {"bad element", "<1:3 1 x 3>", 'a', "", literal("could not read 2-th element of an array")},
      {"bad separator in tag", "<2:2;3 1 2 3 4 5 6>", 'a', "", literal("could not read array's dimensions")},
      {"tag without count", "<", 'a', "", literal("could not read array tag")},
      {"tag with a word", "<x:1 2>", 'a', "", literal("could not read array tag")},
      {"four dimensions", "<4:1,1,1,1 5>", 'a', "", literal("could not read array end tag")},
      {"negative dimensions", "<-1:3>", 'a', "", literal("could not read array end tag")},
      {"negative extent", "<1:-5 1>", 'a', "",
       literal("QV::Array failed memory allocation of 34359738328bytes") + "|" +
           literal("could not read 2-th element of an array")},
      {"extents beyond 32 bits", "<2:70000,70000 1>", 'a', "", literal("could not read array's dimensions")},
      {"3D extents beyond 32 bits", "<3:2000,2000,2000 1>", 'a', "", literal("could not read array's dimensions")},
      {"empty 2D with wide rows", "<2:0,4000000000>", 'a', "<2:0,4000000000>\n", ""},
      {"zero dimensions, bad end", "<0 5", 'a', "", readError},
      {"binary after bracket", "[" + binaryBytes(), 'a', "", readError},  // the setting is named
  };
}

}  // namespace

TEST_F(ParameterTest, MalformedConfigurationValues) {
  for (const Input& in : inputs()) {
    SCOPED_TRACE(in.name);
    configure(binaryBytes() + "\n% settings\nv = " + in.text);
    if (in.halt.empty())
      EXPECT_EQ(valueOf(in.type, "v"), in.value);
    else
      EXPECT_DEATH(valueOf(in.type, "v"),
                   in.halt == readError ? literal(" --- setting `v': `") + ".*" +
                                              literal("' in the config file `")
                                        : in.halt);
  }
}

TEST_F(ParameterTest, MalformedCommandLineValues) {
  for (const Input& in : inputs()) {
    SCOPED_TRACE(in.name);
    configure("v = 1\n", {"-v", in.text});
    if (in.halt.empty())
      EXPECT_EQ(valueOf(in.type, "v"), in.value);
    else
      EXPECT_DEATH(valueOf(in.type, "v"),
                   in.halt == readError ? literal(" --- setting `v': `") + ".*" +
                                              literal("' on the command line is not ")
                                        : in.halt);
  }
}

TEST_F(ParameterTest, MalformedFilesAroundTheValue) {
  static const char nuls[] = "\0\0step\0 1\nstep = 0.5\0junk";
  struct Case {
    const char* name;
    std::string cfg;
    double expected;  // -1: not found, the default is used
  } cases[] = {
      {"binary bytes before", binaryBytes() + "\nstep = 0.25\n", 0.25},
      {"binary bytes glued to the tag", binaryBytes() + "step = 0.25\n", -1},  // no whole key
      {"NUL bytes around", std::string(nuls, sizeof(nuls) - 1), 0.5},
      {"megabyte line before", megabyte + " step 3\n", 3},
      {"megabyte line without the tag", megabyte, -1},
      {"tag glued to a megabyte line", megabyte + "step 4", -1},  // no whole key
      {"tag after a megabyte line", megabyte + "\tstep 4", 4},
      {"only separators", std::string(100000, '='), -1},
      {"carriage returns", "step\r= 2\r\n", -1},  // "\r" does not end a tag
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configure(c.cfg);
    QV::Parameter<double> p("step", -1);
    EXPECT_EQ(p(), c.expected);
  }
}
