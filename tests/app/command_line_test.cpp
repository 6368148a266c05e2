// Mistakes on the command line and in the settings, run through the program: each
// stops at start-up with a message naming the setting or file and its status; the
// help and the version need no display and write no file; the settings page's
// tables list the program's tags with the program's defaults.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <set>
#include <string>

#include "app/settings_table.h"
#include "run_support.h"

namespace {

// The files of a folder, by name.
std::set<std::string> filesOf(const std::string& dir) {
  RunResult r;
  std::set<std::string> names;
  // The list is written into the folder it describes. The shell creates the file before ls starts,
  // so its own name appears in the listing and has to be skipped when the names are collected.
  std::string list = dir + "/.files";
  // The -A switch includes hidden files but not the entries . and .., so a hidden file left by a
  // run counts as a difference too.
  std::system(("ls -A '" + dir + "' > '" + list + "'").c_str());
  for (const std::string& name : readLines(list))
    if (name != ".files") names.insert(name);
  // Removing the list leaves the folder as it was, so two calls around a program run can be
  // compared.
  std::remove(list.c_str());
  return names;
}

// Each case runs in a fresh copy of the arm3 example and must end with the expected status,
// contain the message somewhere in its error output and leave no line of movement data. Most of
// the expected texts quote the offending value, so a message that merely names the setting does
// not pass.
TEST(CommandLine, MistakesStopAtStartUpNamingTheSettingOrFile) {
  // args is pasted into the command line as shell text, which is why array values carry their own
  // quotes. message is searched as a substring, so it may leave out the beginning or the end of
  // the real text.
  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"-simulation_lenght 3000",
       2, "unknown setting `-simulation_lenght' (did you mean `-simulation_length'?)"},
      {"--verbose", 2, "unknown setting `--verbose' (did you mean `-verbosity'?)"},
      {"-foo 1", 2, "unknown setting `-foo'"},
      {"arm3", 2, "unexpected argument `arm3'"},
      {"-gains_p \"[30 30]\"", 2,
       "setting `gains_p' has 2 values; the robot `arm3' has 3 joint coordinates"},
      {"-amplitude \"[1 1]\"", 2, "setting `amplitude' has 2 values; the robot `arm3' has 3"},
      {"-initD \"<3:2,1,1 1 1>\"", 2, "setting `initD' has 2 slices; the robot `arm3' has 3"},
      {"-initD \"<3:3,1,2 1 1 1 1 1 1>\"", 2,
       "setting `initD' has slices of 1 x 2; the model has 9 inputs: slices of 1 x 1, 1 x 9 or 9 x 9"},
      {"-cfg nosuch.cfg", 2, "could not open config file `nosuch.cfg' named by -cfg"},
      {"-cfg /dev/zero", 2, "config file `/dev/zero' is not a regular file"},
      {"-cfg .", 2, "config file `.' is not a regular file"},
      {"-dcgF nosuch", 1, "could not open file `nosuch' for input"},
      // values of the wrong form
      {"-simulation_length 2.5e3", 2,
       "setting `simulation_length': `2.5e3' on the command line is not a whole number from 0 to 4294967295"},
      {"-w_gen abc", 2, "setting `w_gen': `abc' on the command line is not a number"},
      {"-record_movie yes", 2, "setting `record_movie': `yes' on the command line is not 0 or 1"},
      {"-gains_p \"[20 x 80]\"", 2,
       "setting `gains_p': `[20 x 80]' on the command line is not an array such as [1 2 3]"},
      {"-R 2.5", 2, "setting `R': `2.5' on the command line is not a whole number"},
      // values out of range
      {"-init_lambda 1.5", 2, "setting `init_lambda' must lie in (0, 1], not 1.5"},
      {"-tau_lambda 0", 2, "setting `tau_lambda' must lie in (0, 1], not 0"},
      {"-metric_rule diagonal", 2, "setting `metric_rule' must be literal or elementwise, not `diagonal'"},
      {"-initD \"<3:3,1,1 1 0 1>\"", 2, "setting `initD' must have positive entries, not 0 in slice 1"},
      {"-step 1e-300", 2, "setting `step' must lie between 1e-06 and 1 (seconds), not 1e-300"},
      {"-step 2", 2, "setting `step' must lie between 1e-06 and 1 (seconds), not 2"},
      {"-start_training_at -1", 2, "setting `start_training_at' must not be negative, not -1"},
      {"-iteration_length 42949673", 2, "setting `iteration_length' must be at most 42949672"},
      {"-iteration_length -4", 2, "setting `iteration_length' must be positive, not -4"},
      {"-train_subsample_rate 0", 2, "setting `train_subsample_rate' must be positive, not 0"},
      {"-acceleration_filter -1", 2, "setting `acceleration_filter' must not be negative, not -1"},
      {"-R 1", 2, "setting `R' must be at least 2, not 1"},
      {"-R 100000", 2,
       "setting `R' must be at most 9 for a model of 9 inputs (one projection per input direction), "
       "not 100000"},
      {"-learner gp", 2, "setting `learner' must be lwpr or ssgp, not `gp'"},
      {"-learner ssgp -ssgp_features 0", 2, "setting `ssgp_features' must be from 1 to 10000, not 0"},
      {"-learner ssgp -ssgp_forgetting 2", 2, "setting `ssgp_forgetting' must be in (0, 1], not 2"},
      {"-learner ssgp -ssgp_length_scales \"[1 2]\"", 2,
       "setting `ssgp_length_scales' needs 1 or 9 values, not 2"},
      {"-anneal_gain_factor nan", 2, "setting `anneal_gain_factor': `nan' on the command line is not a number"},
      {"-dcgF heavy", 2, "body `link1': density m 1e+300 must lie between 1e-06 and 1e+06"},
  };
  for (const Case& c : cases) {
    std::string dir = copyExample("arm3");
    // The robot file `heavy' is arm3 with the density of link1 raised from 2700 to 1e300. It is
    // written for each case although only the -dcgF heavy case names it; the others ignore it.
    std::string robot = readFile(dir + "/arm3");
    // The searched text has 18 characters, the same 18 that are skipped when the rest of the file
    // is appended. A change to one needs a change to the other, and arm3 must contain the text
    // exactly as spelled here.
    size_t at = robot.find("B link1 <> m(2700)");
    std::ofstream(dir + "/heavy") << robot.substr(0, at) << "B link1 <> m(1e300)"
                                  << robot.substr(at + 18);
    // The closing -simulation_length 10 keeps a run short if a mistake goes unnoticed. In the case
    // -simulation_length 2.5e3 the tag therefore appears twice, and the malformed first value must
    // be reported although a valid one follows.
    RunResult r = runProgram(dir, "-nolog -gui 0 " + c.args + " -simulation_length 10");
    EXPECT_EQ(c.status, r.status) << c.args << "\n" << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.args << "\n" << r.err;
    EXPECT_EQ(0u, readLines(dir + "/movement_data").size()) << c.args;  // no step ran
  }
}

// The text 0.2.1 begins with a valid number, so this fails if the reader accepts 0.2 and ignores
// the rest. The message must also name the configuration file as the source, where the cases above
// say `on the command line'.
TEST(CommandLine, ConfigurationFileValueOfTheWrongFormNamesTheFile) {
  std::string dir = copyExample("arm3");
  // Append mode keeps the example's other settings. The temporary stream is destroyed at the end
  // of the statement, which flushes and closes the file before the program reads it.
  std::ofstream(dir + "/QV.cfg", std::ios::app) << "w_gen = 0.2.1\n";
  RunResult r = runProgram(dir, "-nolog -gui 0 -simulation_length 10");
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find("setting `w_gen': `0.2.1' in the config file `QV.cfg' is not a number"))
      << r.err;
}

// Surplus values are tolerated with a warning, whereas too few values stop the program, as the
// two-value cases of the previous test show. The gains file shows which values were used: with [21
// 301 81 5] the P entries become 21, 301 and 81, and the 5 is dropped.
TEST(CommandLine, LongerPerJointArraysAreCutWithOneWarning) {
  // warning is the complete error output expected, including its newline. In the two cases that
  // leave gains_p alone, firstGains holds the example's own gains 20, 300 and 80, which shows that
  // cutting one array does not disturb another.
  struct Case {
    std::string args;
    std::string warning;
    std::string firstGains;  // the first line of `gains': P I D of every joint
  } cases[] = {
      {"-gains_p \"[21 301 81 5]\"",
       "WARNING: setting `gains_p' has 4 values; the robot `arm3' has 3 joint coordinates: the "
       "first 3 are used\n",
       "21 0 150 301 0 1000 81 0 400 "},
      {"-amplitude \"[0.9 0.5 0.6 1 1]\"",
       "WARNING: setting `amplitude' has 5 values; the robot `arm3' has 3 joint coordinates: the "
       "first 3 are used\n",
       "20 0 150 300 0 1000 80 0 400 "},
      {"-initD \"<3:7,1,1 400 100 100 1 1 1 1>\"",
       "WARNING: setting `initD' has 7 slices; the robot `arm3' has 3 joint coordinates: the first "
       "3 are used\n",
       "20 0 150 300 0 1000 80 0 400 "},
  };
  for (const Case& c : cases) {
    std::string dir = copyExample("arm3");
    // This run trains as well as simulates, so the cut arrays are exercised by the controller, the
    // trajectory and the learner and not just by the start-up checks.
    RunResult r = runProgram(dir, "-gui 0 -verbosity 0 -simulation_length 1200 "
                                  "-start_training_at 100 -iteration_length 4 " + c.args);
    ASSERT_EQ(0, r.status) << c.args << "\n" << r.err;
    EXPECT_EQ(c.warning, r.err) << c.args;  // the one warning, once
    // movement_data has two lines more than the run has steps: 1202 for 1200 steps here, and 12
    // for 10 steps in a later test.
    EXPECT_EQ(1202u, readLines(dir + "/movement_data").size());
    EXPECT_EQ(c.firstGains, readLines(dir + "/gains").at(0)) << c.args;
    // The 39 numbers are 13 groups of 3 joint coordinates. A surplus array value that leaked into
    // the data would change this width.
    for (const std::string& line : readLines(dir + "/movement_data"))
      ASSERT_EQ(39u, numbers(line).size());
  }
  // the log records the settings as they were given
  std::string dir = copyExample("arm3");
  // A length of 0 still writes the log, so the recorded settings can be checked without
  // simulating.
  ASSERT_EQ(0, runProgram(dir, "-gui 0 -simulation_length 0 -gains_p \"[21 301 81 5]\" "
                               "-initD \"<3:4,1,1 400 100 100 7>\"").status);
  std::string log = readFile(dir + "/QV.log");
  // In the tagged form <1:4 ...> the 1 is the number of dimensions and the 4 the number of values,
  // so all four given values must be in the log although three are used.
  EXPECT_NE(std::string::npos, log.find("gains_p =   <1:4 21 301 81 5> [class"));
}

// A chain of k hinges in folder dir: the robot file `chain' and a QV.cfg with k values in every
// per-joint array and no initD.
void writeChain(const std::string& dir, int k) {
  // k must be at least 1, because the joint from the base to link0 is written unconditionally. The
  // remaining k - 1 joints connect successive links: k = 3 gives base-link0, link0-link1 and
  // link1-link2.
  std::ostringstream robot, config;
  robot << "<DCGraph>\nB base <t(0 0 0.1)> m(1000) s(0.2 0.2 0.2 0) o(0) fix ;\n";
  for (int i = 0; i < k; i++) robot << "B link" << i << " <> m(2700) s(0 0 0.3 0.04) ;\n";
  robot << "J base-link0 <t(0 0 0.1) d(90 0 0 1)||t(0 0 0.15)> p(-1.5 1.5) ;\n";
  for (int i = 1; i < k; i++)
    robot << "J link" << i - 1 << "-link" << i << " <t(0 0 0.15)||t(0 0 0.15)> p(-2 2) ;\n";
  robot << "</DCGraph>\n";
  QVTest::writeFile(dir + "/chain", robot.str());
  // Builds the array text with k equal values. For k = 2 and x = 20 the result is [20.000000
  // 20.000000], since std::to_string prints six decimals.
  auto array = [&](double x) {
    std::string s = "[";
    for (int i = 0; i < k; i++) s += (i ? " " : "") + std::to_string(x);
    return s + "]";
  };
  // Leaving out initD makes the program fall back on its default, which the tests of one to four
  // joints depend on. An iteration_length of 40 is long for a short test, so those that need
  // evaluations pass a smaller one on the command line.
  config << "dcgF = chain\niteration_length = 40\nanneal_gain_factor = 0.5\nrecord_gain_file = 1\nverbosity = 0\n";
  // The search for _p separates the two groups: gains_p and lower_gains_p get 20, gains_d and
  // lower_gains_d get 100.
  for (const char* tag : {"gains_p", "gains_d", "lower_gains_p", "lower_gains_d"})
    config << tag << " = " << array(std::string(tag).find("_p") != std::string::npos ? 20 : 100) << "\n";
  for (const char* tag : {"gains_i", "lower_gains_i", "freq_center", "gap_center_shifts",
                          "center_steps", "freq_amplitude"})
    config << tag << " = " << array(0) << "\n";
  for (const char* tag : {"joint_limits", "strict_joint_limits"}) config << tag << " = " << array(3) << "\n";
  config << "amplitude = " << array(0.3) << "\nshift_amplitude = " << array(0.1) << "\n";
  for (const char* tag : {"no_of_cycles", "shift_cycles", "shift_direction", "phase_direction"})
    config << tag << " = " << array(1) << "\n";
  // This takes the place of the example's QV.cfg, whose arrays are sized for three joints and
  // would not fit a chain of another length.
  QVTest::writeFile(dir + "/QV.cfg", config.str());
}

// The default initD has three slices. One or two outputs use part of it without a warning, unlike
// a given array that is too long, while a fourth output has no slice to use and stops the program.
TEST(CommandLine, DefaultInitialMetricServesOneToThreeOutputs) {
  for (int k : {1, 2, 3}) {
    std::string dir = copyExample("arm3");
    writeChain(dir, k);
    // Three evaluations in 1200 steps mean that an iteration of length 4 takes 400 steps. With the
    // 40 from the configuration file the run would end before its first evaluation.
    RunResult r = runProgram(dir, "-gui 0 -simulation_length 1200 -start_training_at 100 "
                                  "-iteration_length 4");
    ASSERT_EQ(0, r.status) << k << " joints\n" << r.err;
    EXPECT_EQ("", r.err) << k;  // no warning: the default is no setting the person gave
    // The log shows the default with all three slices for each k, so using fewer slices must not
    // alter the recorded setting.
    EXPECT_NE(std::string::npos, readFile(dir + "/QV.log").find("initD =   <3:3,1,1\n 0.1\n\n 0.1\n\n 0.1\n>\n [class"));
    std::vector<std::string> nmse = readLines(dir + "/test_nmse");
    ASSERT_EQ(3u, nmse.size()) << k;  // three iterations evaluated
    // An evaluation line holds one error per output, hence k numbers; a slice used beyond the
    // joints would show up as an extra column.
    EXPECT_EQ((size_t)k, numbers(nmse.back()).size());
  }
  // more outputs than the default has slices: the setting is needed
  std::string dir = copyExample("arm3");
  writeChain(dir, 4);
  RunResult r = runProgram(dir, "-nolog -gui 0 -simulation_length 10");
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("setting `initD' has 3 slices (the default); the robot "
                                          "`chain' has 4 joint coordinates (one slice each)"))
      << r.err;
}

TEST(CommandLine, ModelWiderThanMemoryAllowsStopsAtStartUp) {
  // 200 joints: 600 inputs, 200 outputs; a receptive field holds some 17 MB of 600 x 600 matrices
  std::string dir = copyExample("arm3");
  // The chain has three inputs per joint, the same ratio as the 9 inputs of arm3.
  writeChain(dir, 200);
  // With 500 fields for each of 200 outputs, 17 MB per field comes to about 1700 GB. The test
  // relies on half the machine's physical memory being less than that.
  RunResult r = runProgram(dir, "-nolog -gui 0 -simulation_length 10");
  EXPECT_EQ(2, r.status) << r.err;
  // The message is checked in two pieces because the amounts between and after them are not fixed
  // here; the memory size depends on the machine.
  EXPECT_NE(std::string::npos, r.err.find("a model of 600 inputs and 200 outputs (R 2) needs about "))
      << r.err;
  EXPECT_NE(std::string::npos, r.err.find(" GB for 500 receptive fields per output; half the "
                                          "physical memory is "))
      << r.err;
  EXPECT_EQ(0u, readLines(dir + "/movement_data").size());
}

// Both values are finite, positive doubles that parse without error, so a test for a malformed or
// non-positive number would let them through. The range check has to catch them and name the body.
TEST(CommandLine, RobotValuesOutsideThePlausibleRangeStopNamingTheBody) {
  // robot is the file inside the example folder that is edited in place, so the example's own
  // configuration leads the program to it. from must match that file's text exactly.
  struct Case {
    const char* example;
    const char* robot;
    const char* from;
    const char* to;
    const char* message;
  } cases[] = {
      {"mesh", "mesharm", "w(1.374907)", "w(1e300)", "body `hand': mass w 1e+300 must lie between"},
      {"arm3", "arm3", "s(0 0 0.35 0.06)", "s(0 0 0.35 1e-300)",
       "body `link1': capsule radius s[3] 1e-300 must lie between 1e-06 and 1e+06"},
  };
  for (const Case& c : cases) {
    std::string dir = copyExample(c.example);
    std::string robot = readFile(dir + "/" + c.robot);
    size_t at = robot.find(c.from);
    // Without this check a text that no longer occurs would give npos, and replace would throw
    // std::out_of_range instead of reporting which text is missing.
    ASSERT_NE(std::string::npos, at) << c.from;
    QVTest::writeFile(dir + "/" + c.robot, robot.replace(at, std::strlen(c.from), c.to));
    RunResult r = runProgram(dir, "-nolog -gui 0 -simulation_length 10");
    EXPECT_EQ(2, r.status) << r.err;  // a mistake in the robot file the user named
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
  }
}

// An unknown key in the file gives a warning, whereas an unknown setting on the command line stops
// the program.
TEST(CommandLine, ConfigurationKeyThatMatchesNoSettingWarnsAndTheRunGoesOn) {
  std::string dir = copyExample("arm3");
  // One key uses = and the other a colon, so both separators are covered. QV.cfg has to end with a
  // newline for the first key to start on a line of its own.
  std::ofstream(dir + "/QV.cfg", std::ios::app) << "w_gne = 0.1\nsimulation_lenght: 5\n";
  RunResult r = runProgram(dir, "-nolog -gui 0 -verbosity 0 -simulation_length 10");
  EXPECT_EQ(0, r.status) << r.err;
  std::vector<std::string> lines = readLines(dir + "/QV.cfg");
  std::string first = "WARNING: config file `QV.cfg', line " + std::to_string(lines.size() - 1) +
                      ": key `w_gne' is no setting (did you mean `w_gen'?)\n";
  std::string second = "WARNING: config file `QV.cfg', line " + std::to_string(lines.size()) +
                       ": key `simulation_lenght' is no setting (did you mean `simulation_length'?)\n";
  // Comparing the whole error output fixes the order of the warnings and rules out further ones.
  EXPECT_EQ(first + second, r.err);
  // Twelve lines belong to 10 steps, so the misspelled key with its value 5 had no influence on
  // the length of the run.
  EXPECT_EQ(12u, readLines(dir + "/movement_data").size());
}

TEST(CommandLine, HelpNeedsNoDisplayAndWritesNoFile) {
  for (const char* option : {"--help", "-help", "-h"}) {
    std::string dir = copyExample("arm3");
    std::set<std::string> before = filesOf(dir);
    // The program's status is echoed into the text because the shell's last command is echo, and
    // pclose would report the status of that. Standard error is merged in, so a complaint about
    // the display would be seen as well.
    std::string cmd = "cd '" + dir + "' && env -u DISPLAY '" + QVTest::buildProgram("invdyn") +
                      "' " + option + " 2>&1; echo status $?";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[4096];
    // fread does not terminate the buffer, so the number of bytes read is passed to append. A
    // count of 0 marks the end of the output.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    // Position 0 means that nothing, not even a warning, was printed before the usage line.
    EXPECT_EQ(0u, out.find("usage: invdyn")) << option << "\n" << out;
    EXPECT_NE(std::string::npos, out.find("\nstatus 0\n")) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("\n  gains_p +array +— +P gain")));
    EXPECT_TRUE(std::regex_search(out, std::regex("\n  simulation_length +unsigned +20000 ")));
    EXPECT_NE(std::string::npos, out.find("\nController\n"));
    // The comparison covers names, so it detects files that were created or removed but not
    // changed contents.
    EXPECT_EQ(before, filesOf(dir)) << option;
  }
}

// --help lists every tag of the settings tables once, under the first component that reads
// it, with that component's type, default and meaning (and the later readers' meanings after
// it), its columns aligned by characters, whatever bytes a default's text takes.
TEST(CommandLine, HelpListsEveryTagOfTheTablesOnceAligned) {
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, "--help");
  ASSERT_EQ(0, r.status);
  // Columns are separated by at least two spaces, and the lazy groups stop at the first such gap.
  // A type such as array (3-D) or a default such as usable processors contains single spaces and
  // so stays in one group.
  std::regex row("  ([A-Za-z_]+) {2,}(.+?) {2,}(.+?) {2,}(.+)");
  std::map<std::string, std::vector<std::string>> listed;  // tag: component, type, default, meaning
  std::vector<std::string> order;
  std::set<size_t> meaningColumns;
  std::string component;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) {
    // A line that is not indented and has neither a colon nor a full stop is taken as a component
    // heading, which applies to the rows after it. The usage line has a colon and is thereby
    // passed over.
    std::smatch m;
    if (!line.empty() && line[0] != ' ' && line.find(':') == std::string::npos && line.find('.') == std::string::npos)
      component = line;
    else if (std::regex_match(line, m, row)) {
      EXPECT_EQ(listed.count(m[1]), 0u) << "listed twice: " << m[1];
      listed[m[1]] = {component, m[2], m[3], m[4]};
      order.push_back(m[1]);
      // the meaning's column in characters: UTF-8 continuation bytes take none
      size_t column = 0;
      // The default 3×1×1 of 0.1 has 12 characters but 14 bytes, since each × takes two bytes in
      // UTF-8. Counting bytes would put its meaning two columns too far to the right.
      for (size_t i = 0; i < (size_t)m.position(4); i++) column += ((unsigned char)line[i] & 0xC0) != 0x80;
      meaningColumns.insert(column);
    }
  }
  EXPECT_EQ(meaningColumns.size(), 1u) << "the meanings start in several columns";
  std::set<std::string> firstSeen;
  for (const QV::SettingInfo& s : QV::settingsTable()) {
    // This must stop the test on a missing tag, because the subscript below would otherwise insert
    // an empty vector and l[0] would read past its end.
    ASSERT_EQ(listed.count(s.tag), 1u) << "not listed: " << s.tag;
    const std::vector<std::string>& l = listed[s.tag];
    // insert reports whether the tag is new. The first table row for a tag determines the
    // component, type and default in the help; a later row for the same tag contributes just its
    // meaning.
    if (firstSeen.insert(s.tag).second) {
      EXPECT_EQ(l[0], s.component) << s.tag;
      EXPECT_EQ(l[1], s.type) << s.tag;
      EXPECT_EQ(l[2], s.defaultText) << s.tag;
      EXPECT_EQ(l[3].substr(0, s.meaning.size()), s.meaning) << s.tag;
    } else {
      EXPECT_NE(l[3].find(s.meaning), std::string::npos) << "a later reader's meaning is missing: " << s.tag;
    }
  }
  // The loop has shown that each table tag is listed, so equal counts mean that the help lists no
  // tag that is absent from the tables.
  EXPECT_EQ(order.size(), firstSeen.size());
  EXPECT_GE(order.size(), 80u);
}

// docs/settings.md is what the program writes from its settings tables.
TEST(CommandLine, SettingsDocumentIsTheTablesDocument) {
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, "--settings-document");
  ASSERT_EQ(0, r.status);
  // The whole text is compared, so a change to a tag, default or meaning in the tables requires
  // the document to be generated again.
  EXPECT_EQ(readFile(QVTest::sourcePath("/docs/settings.md")), r.out)
      << "docs/settings.md is out of date: make settings-document";
  EXPECT_NE(std::string::npos, r.out.find("\n| `w_gen` | double | 0.2 | "));
}

TEST(CommandLine, VersionNamesTheCommitAndTheLogRecordsIt) {
  std::string dir = copyExample("arm3");
  RunResult v = runProgram(dir, "--version");
  EXPECT_EQ(0, v.status);
  std::smatch m;
  // regex_match has to cover the entire output, so one line with its newline is all that may be
  // printed.
  ASSERT_TRUE(std::regex_match(v.out, m, std::regex("invdyn [0-9.]+ \\(commit ([0-9a-f]+|unknown)\\)\n")))
      << v.out;
  RunResult r = runProgram(dir, "-gui 0 -verbosity 0 -simulation_length 5");
  ASSERT_EQ(0, r.status) << r.err;
  // v.out still carries its newline, so the log line must end exactly where the version text ends.
  EXPECT_NE(std::string::npos, readFile(dir + "/QV.log").find("\nVersion:         " + v.out));
}

// The settings tables of docs/settings.md: tag -> default, as written (several tags in one
// row share the row's defaults in order, or its one default); a tag of several components
// keeps the first one's, as the help does.
std::map<std::string, std::string> settingsPageDefaults() {
  std::map<std::string, std::string> defaults;
  // A match starts with the newline before the row and stops short of the one after it, leaving
  // that for the next row; otherwise every second row would be lost. Header and separator rows
  // have no backquoted first cell and do not match.
  std::regex row("\n\\| (`[^|]*`) \\| [^|]* \\| ([^|]*) \\| [^\n]*");
  std::string section = readFile(QVTest::sourcePath("/docs/settings.md"));
  for (std::sregex_iterator i(section.begin(), section.end(), row), end; i != end; ++i) {
    std::vector<std::string> tags, values;
    std::string cell = (*i)[1], value = (*i)[2];
    std::regex tick("`([^`]+)`");
    for (std::sregex_iterator t(cell.begin(), cell.end(), tick); t != std::sregex_iterator(); ++t)
      tags.push_back((*t)[1]);
    // Splits the default cell at each comma followed by a space: `20, 30' gives 20 and 30. At the
    // last piece comma is npos, and the very large count makes substr take the rest of the text.
    for (size_t start = 0;;) {
      size_t comma = value.find(", ", start);
      values.push_back(value.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 2;
    }
    // The pieces are assigned in order when there are as many as tags; otherwise the whole cell
    // applies to each tag, which also keeps a single default containing a comma intact. emplace
    // leaves an existing entry alone, so the first component's default stays.
    for (size_t k = 0; k < tags.size(); k++)
      defaults.emplace(tags[k], values.size() == tags.size() ? values[k] : value);
  }
  return defaults;
}

// The program's help: tag -> default.
std::map<std::string, std::string> helpDefaults() {
  std::string dir = copyExample("arm3");
  RunResult r = runProgram(dir, "--help");
  std::map<std::string, std::string> defaults;
  // The type is a lower-case word, optionally followed by (3-D), and the default runs up to the
  // next gap of two spaces. As in the page's pattern, the newline after a row is left for the next
  // match.
  std::regex row("\n  ([A-Za-z_]+) +(?:[a-z]+(?: \\(3-D\\))?) +(.+?)  +[^\n]*");
  for (std::sregex_iterator i(r.out.begin(), r.out.end(), row), end; i != end; ++i)
    defaults[(*i)[1]] = (*i)[2];
  return defaults;
}

TEST(CommandLine, SettingsPageListsTheProgramsSettingsWithTheirDefaults) {
  std::map<std::string, std::string> page = settingsPageDefaults(), program = helpDefaults();
  // Two empty maps would be equal, so this guards against a pattern that has stopped matching the
  // help text.
  ASSERT_GT(program.size(), 50u);
  // Map equality works in both directions: a tag missing from either side fails, as does a default
  // spelled differently.
  EXPECT_EQ(program, page);
}

TEST(CommandLine, TheTablesDefaultsAreTheOnesTheRunUses) {
  // every setting that a run takes from its default, as the log records it
  std::map<std::string, std::string> program = helpDefaults();
  std::string dir = copyExample("arm3");
  // With an empty configuration file, a setting not named on the command line below has to come
  // from its default.
  QVTest::writeFile(dir + "/QV.cfg", "");
  // The settings given here are not logged as defaults and so drop out of the comparison. The
  // arrays have three values to suit the joints of arm3.
  RunResult r = runProgram(dir, "-gui 0 -simulation_length 0 -cfg QV.cfg -dcgF arm3 "
                                "-iteration_length 1 -anneal_gain_factor 0.5 "
                                "-gains_p '[1 1 1]' -gains_i '[0 0 0]' -gains_d '[1 1 1]' "
                                "-lower_gains_p '[1 1 1]' -lower_gains_i '[0 0 0]' -lower_gains_d '[1 1 1]' "
                                "-freq_center '[0 0 0]' -joint_limits '[0 0 0]' -strict_joint_limits '[0 0 0]' "
                                "-gap_center_shifts '[0 0 0]' -no_of_cycles '[1 1 1]' -shift_amplitude '[0 0 0]' "
                                "-shift_cycles '[1 1 1]' -center_steps '[0 0 0]' -amplitude '[0 0 0]' "
                                "-freq_amplitude '[0 0 0]' -shift_direction '[1 1 1]' -phase_direction '[1 1 1]'");
  ASSERT_EQ(0, r.status) << r.err;
  // The closing (default!) selects the settings that were not given, and the bracketed note before
  // it is skipped.
  std::regex line(" *([A-Za-z_]+) = +(.*) \\[[^\\]]*\\] \\(default!\\)");
  int compared = 0;
  for (const std::string& l : readLines(dir + "/QV.log")) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    // A tag that the help does not list yields an empty string from the subscript, so its logged
    // value then fails the comparison unless it is empty too.
    std::string tag = m[1], logged = m[2], table = program[tag];
    if (tag == "initD") continue;    // a 3-D array, written as "3×1×1 of 0.1"
    if (tag == "threads") continue;  // the usable processors, written as "usable processors"
    if (table == "(empty)") table = "";
    // an array default "[a b]" is logged in the tagged form "<1:2 a b>"
    std::smatch raw;
    std::string inside;
    // For example [1 2] becomes <1:2 1 2>. Each word is added with a space in front, which also
    // supplies the space after the count.
    if (std::regex_match(table, raw, std::regex("\\[([^\\]]*)\\]"))) {
      inside = raw[1];
      std::istringstream words(inside);
      std::string w, values;
      int count = 0;
      while (words >> w) values += " " + w, count++;
      table = "<1:" + std::to_string(count) + values + ">";
    }
    char* end;
    // Numbers are compared by value, so 0.01 and 1e-2 agree. The text counts as a number when
    // strtod consumes all of it; an empty text also leaves end at the terminator, so it is
    // excluded and compared as text.
    double x = std::strtod(table.c_str(), &end);
    if (!table.empty() && *end == 0)
      EXPECT_DOUBLE_EQ(x, std::strtod(logged.c_str(), nullptr)) << tag;
    else
      EXPECT_EQ(table, logged) << tag;
    compared++;
  }
  // A change in the log's format could leave no line matching, and the loop would then pass
  // without having compared anything.
  EXPECT_GT(compared, 25);
}

TEST(CommandLine, RobotFormatExampleRuns) {
  // the example of the robot format's page, with the default settings cut to its two joints
  std::string page = readFile(QVTest::sourcePath("/docs/robot-format.md"));
  size_t at = page.find("A commented example");
  ASSERT_NE(std::string::npos, at);
  // The block's text begins four characters after the opening fence, past three backquotes and the
  // newline. The fence must therefore have no language name, and to may use from because the
  // declarators are evaluated in order.
  size_t from = page.find("```\n", at) + 4, to = page.find("```", from);
  std::string dir = copyExample("arm3");
  QVTest::writeFile(dir + "/example", page.substr(from, to - from));
  std::string config = readFile(dir + "/QV.cfg");
  // Arrays of exactly three values lose the last one, so [20 300 80] becomes [20 300]; arrays of
  // other lengths do not match.
  config = std::regex_replace(config, std::regex("\\[([^ \\]]+) ([^ \\]]+) [^ \\]]+\\]"), "[$1 $2]");
  // The slice count in the header has to change together with the values, so <3:3,1,1 a b c>
  // becomes <3:2,1,1 a b>.
  config = std::regex_replace(config, std::regex("<3:3,1,1 ([^ >]+) ([^ >]+) [^ >]+>"), "<3:2,1,1 $1 $2>");
  QVTest::writeFile(dir + "/QV.cfg", config);
  RunResult r = runProgram(dir, "-nolog -gui 0 -verbosity 0 -dcgF example -simulation_length 1200 "
                                "-start_training_at 100 -iteration_length 4");
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<std::string> movement = readLines(dir + "/movement_data");
  ASSERT_EQ(1202u, movement.size());
  EXPECT_EQ(26u, numbers(movement.back()).size());  // 13 groups of 2 joint coordinates
  // A simulation that diverges can still exit with status 0 and write complete lines, so the
  // numbers themselves are checked for infinity and NaN.
  for (const std::string& line : movement)
    for (double x : numbers(line)) ASSERT_TRUE(std::isfinite(x)) << line;
}

TEST(CommandLine, ModelToolChecksItsSettingNamesToo) {
  std::string dir = copyExample("arm3");
  // Two samples with two inputs and one output each are enough for a training call to succeed.
  QVTest::writeFile(dir + "/x", "0.1 0.2\n0.3 0.4\n");
  QVTest::writeFile(dir + "/y", "1\n2\n");
  RunResult r = runProgram(dir, "train x y m -w_gne 0.3", "lwpr");
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("unknown setting `-w_gne' (did you mean `-w_gen'?)")) << r.err;
  // The misspelled setting must be found before training writes its result, so no model file m may
  // exist.
  EXPECT_FALSE(QVTest::fileExists(dir + "/m"));
  // the simulator's settings in the shared configuration file are known to the tool
  r = runProgram(dir, "train x y m -norm '[1 1]'", "lwpr");
  // The folder still holds the simulator's QV.cfg, so the absence of warnings shows that its keys
  // are accepted here. The two values of -norm match the two inputs in x.
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("WARNING")) << r.err;
}

}  // namespace
