// Parameters: command-line queries, the configuration-file search, the order of
// the sources, the value syntax of each type, and the lookup on first read.
#include "param_fixture.h"

using QVTest::literal;

TEST_F(ParameterTest, CommandLineQueries) {
  configure("", {"-step", "0.5", "-flag", "-step", "0.7", "-last"});
  EXPECT_TRUE(QV::flagOption("nolog"));
  EXPECT_TRUE(QV::flagOption("flag"));
  EXPECT_TRUE(QV::flagOption("last"));
  EXPECT_FALSE(QV::flagOption("test"));  // argument 0 is the program
  EXPECT_FALSE(QV::flagOption("ste"));
  EXPECT_STREQ(QV::valueOption("step"), "0.5");  // the first occurrence wins
  EXPECT_STREQ(QV::valueOption("flag"), "-step");
  EXPECT_EQ(QV::valueOption("last"), nullptr);   // the very last argument has no value
  EXPECT_EQ(QV::valueOption("missing"), nullptr);
}

TEST_F(ParameterTest, SeparatorsReadTheSame) {
  for (const char* cfg : {"step = 0.01", "step: 0.01", "step 0.01", "step=0.01", "step\t0.01",
                          "step :=:\n\r\n\t 0.01", "x 1\nstep = 0.01\ny 2"}) {
    SCOPED_TRACE(cfg);
    configure(cfg);
    EXPECT_EQ(value<double>("step"), "0.01");
  }
}

TEST_F(ParameterTest, ConfigurationSearchFindsWholeKeysOutsideRemarks) {
  struct Case {
    const char* cfg;
    const char* tag;
    double expected;  // -1: not found, the default is used
  } cases[] = {
      {"lower_gains_p = 1\ngains_p = 2\n", "gains_p", 2},  // a longer key ending with the tag
      {"gains_p = 2\nlower_gains_p = 1\n", "gains_p", 2},
      {"shift_amplitude 7\namplitude 3\n", "amplitude", 3},
      {"x:step 4\nstep 1\n", "step", 1},                  // a ':' before the tag is no key start
      {"step 1\nstep 2\n", "step", 1},                     // the first place wins
      {"% remark: the step = 5 is good\nstep 1\n", "step", 1},
      {"  \t% step 5\nstep 1\n", "step", 1},               // a remark after blanks
      {"% learner: receptive fields\n", "learner", -1},
      {"%step 5\n", "step", -1},
      {"x 1 % step 5\n", "step", 5},                        // '%' later in a line starts no remark
      {"step 0.5 gain 2\n", "gain", 2},                     // several settings on one line
      {"step 0.5\tgain 3\n", "gain", 3},
      {"step 0.5 gain 2\n", "step", 0.5},
      {"\r\nstep 6\r\n", "step", 6},                        // line ends of another system
      {"steps 1\nstep 2\n", "step", 2},                    // "steps" is not followed by a separator
      {"step\n0.02\n", "step", -1},                        // a tag directly before a line end
      {"step\n0.02\nstep 3\n", "step", 3},
      {"x 1\nstep", "step", -1},                           // the tag at the very end
      {"", "step", -1},
      {"step_size 4\n", "step", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cfg);
    configure(c.cfg);
    QV::Parameter<double> p(c.tag, -1);
    EXPECT_EQ(p(), c.expected);
  }
}

TEST_F(ParameterTest, ConfigurationFileWithANulByteIsSearchedWhole) {
  QVTest::writeFile(dir.file("QV.cfg"), std::string("a\0b step 8\n", 11));
  QVTest::useCommandLine({});
  QV::openConfigFile(dir.file("QV.cfg").c_str());
  EXPECT_EQ(QV::Parameter<double>("step", -1)(), 8);
}

TEST_F(ParameterTest, ConfigurationFileThatIsNoRegularFileOrTooLargeStops) {
  std::string big = dir.file("big.cfg");
  QVTest::writeFile(big, std::string(QV::maxConfigBytes + 1, 'x'));
  struct Case {
    std::string name;
    std::string message;
  } cases[] = {
      {"/dev/zero", "config file `/dev/zero' is not a regular file"},
      {dir.path(), "config file `" + dir.path() + "' is not a regular file"},
      {big, "config file `" + big + "' has 8388609 bytes; a config file has at most 8388608 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVTest::useCommandLine({});
    EXPECT_EXIT(QV::openConfigFile(c.name.c_str()), testing::ExitedWithCode(2),
                literal(c.message));
  }
  // a file just within the bound is read
  QVTest::writeFile(big, "step 3\n" + std::string(QV::maxConfigBytes - 7, ' '));
  QV::openConfigFile(big.c_str());
  EXPECT_EQ(QV::Parameter<double>("step", -1)(), 3);
}

TEST_F(ParameterTest, CommandLineWinsAndALastOptionIsIgnored) {
  configure("step = 0.02\n", {"-step", "0.03"});
  EXPECT_EQ(value<double>("step"), "0.03");
  configure("step = 0.02\n", {"-step"});
  EXPECT_EQ(value<double>("step"), "0.02");
  configure("", {"-step"});
  QV::Parameter<double> p("step", 0.01);
  EXPECT_EQ(p(), 0.01);
}

TEST_F(ParameterTest, ValueSyntaxOfEachType) {
  struct Case {
    char type;
    const char* cfg;
    std::string expected;
  } cases[] = {
      {'d', "v = -2.5e-3", "-0.0025"},
      {'d', "v = 1e-999", "0"},  // underflow is a value
      {'u', "v = 4294967295", "4294967295"},
      {'u', "v = 0", "0"},
      {'l', "v = -2147483648", "-2147483648"},
      {'l', "v = 2147483647", "2147483647"},
      {'i', "v = -17 18", "-17"},
      {'b', "v = 1", "1"},
      {'b', "v = 0", "0"},
      {'s', "v = my file", "my"},
      {'s', "v =\n\tarm3\n", "arm3"},
      {'a', "v = <1:3 1 2 3>", "<1:3 1 2 3>"},
      {'a', "v = [1 2; 3 4]", "<2:2,2\n 1 2\n 3 4>\n"},
      {'a', "v = [1 2 3; 4 5 6; 7 8 9]", "<2:3,3\n 1 2 3\n 4 5 6\n 7 8 9>\n"},
      {'a', "v = []", "<1:0>"},
      {'a', "v = <0>", "<0>"},
      {'a', "v = x", "<0>"},  // any other first character: the array stays as it was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cfg);
    configure(c.cfg);
    EXPECT_EQ(valueOf(c.type, "v"), c.expected);
    configure("", {"-v", std::string(c.cfg).substr(4)});  // the same text on the command line
    EXPECT_EQ(valueOf(c.type, "v"), c.expected);
  }
}

TEST_F(ParameterTest, FlagsAreZeroOrOne) {
  configure("display_gl = 1\n");
  EXPECT_TRUE(QV::Parameter<bool>("display_gl")());
  configure("display_gl = true\n");
  EXPECT_EXIT(value<bool>("display_gl"), testing::ExitedWithCode(2),
              literal(" --- setting `display_gl': `true' in the config file `" + dir.file("QV.cfg") +
                      "' is not 0 or 1 --- "));
}

TEST_F(ParameterTest, ValueOfTheWrongFormStopsNamingTheSettingAndTheValue) {
  struct Case {
    char type;
    const char* text;
    const char* form;
  } cases[] = {
      {'d', "abc", "a number"},
      {'d', "0.2abc", "a number"},
      {'d', "1e999", "a number"},
      {'u', "2.5e3", "a whole number from 0 to 4294967295"},
      {'u', "-1", "a whole number from 0 to 4294967295"},
      {'u', "4294967296", "a whole number from 0 to 4294967295"},
      {'l', "2147483648", "a whole number from -2147483648 to 2147483647"},
      {'l', "3x", "a whole number from -2147483648 to 2147483647"},
      {'i', "1.5", "a whole number from -2147483648 to 2147483647"},
      {'b', "2", "0 or 1"},
      {'a', "[1 x 3]", "an array such as [1 2 3]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    configure("");
    QVTest::useCommandLine({"-v", c.text});
    EXPECT_EXIT(valueOf(c.type, "v"), testing::ExitedWithCode(2),
                literal(std::string(" --- setting `v': `") + c.text + "' on the command line is not " +
                        c.form + " --- "));
    configure(std::string("x 1\nv = ") + c.text + "\ny 2\n");
    EXPECT_EXIT(valueOf(c.type, "v"), testing::ExitedWithCode(2),
                literal(std::string(" --- setting `v': `") + c.text + "' in the config file `" +
                        dir.file("QV.cfg") + "' is not " + c.form + " --- "));
  }
}

TEST_F(ParameterTest, LooksUpOnFirstReadOnlyAndEachObjectOnItsOwn) {
  configure("gain 1\n", {"-gain", "1"});
  QV::Parameter<double> first("gain");
  QVTest::useCommandLine({"-gain", "2"});  // the same source, a new value
  EXPECT_EQ(first(), 2);                   // nothing was read at construction
  QVTest::useCommandLine({"-gain", "3"});
  EXPECT_EQ(first(), 2);                   // read once
  QV::Parameter<double> second("gain");
  EXPECT_EQ(second(), 3);                  // the second object reads again
  EXPECT_TRUE(first.initialized && second.initialized);
  EXPECT_FALSE(first.hasDefault);
}

TEST_F(ParameterTest, MandatoryParameterNamesTheDefaultConfigurationFile) {
  QVTest::writeFile(dir.file("other.cfg"), "");
  QVTest::useCommandLine({"-cfg", dir.file("other.cfg")});
  QV::openConfigFile();  // -cfg names a file without the setting
  EXPECT_TRUE(QV::configFileOpened());
  EXPECT_EXIT(value<double>("gains"), testing::ExitedWithCode(2),
               literal(" --- could not initialize parameter `gains': parameter has no default;\n"
                       "     either use command option `-gains ...' or specify `gains= ...' in the "
                       "config file `QV.cfg' --- \n") + "$");
}

TEST_F(ParameterTest, ParameterWithoutTagHalts) {
  configure("");
  EXPECT_DEATH(value<double>(nullptr), "uninitialized parameter without tag!");
}
