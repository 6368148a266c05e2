// Settings tables: a plain struct read through its table from the command line and
// the configuration file (defaults, conditions, rules and their messages), and the
// texts the documents take from a table.
#include <algorithm>
#include <cmath>

#include "app/settings_reader.h"
#include "param_fixture.h"

using QVTest::literal;

namespace {

struct Gait {
  double speed;
  unsigned int legs;
  bool hops;
  double hopHeight;  // with hops only
  std::string style;
  QV::Array<double> stride;
};

bool positive(const double& x) { return x > 0; }

// The table of Gait: every kind of field.
const auto& gaitTable() {
  using QV::setting;
  static const auto table = std::make_tuple(
      setting(&Gait::speed, "gait_speed", 1e-6, "metres per second")
          .rule(positive, "must be positive")
          .rule(+[](const double& x) { return x <= 10; }, "must be at most 10"),
      setting(&Gait::legs, "gait_legs", 4, "legs on the ground")
          .rule(+[](const unsigned int& k) { return k <= 1000000; }, "must be at most 1000000"),
      setting(&Gait::hops, "gait_hops", false, "hop between steps"),
      QV::required(&Gait::hopHeight, "gait_hop_height", "height of a hop")
          .onlyWhen(+[](const Gait& g) { return g.hops; }),
      setting(&Gait::style, "gait_style", "", "walk or trot")
          .rule(+[](const std::string& s) { return s.empty() || s == "walk" || s == "trot"; },
                "must be walk or trot"),
      QV::required(&Gait::stride, "gait_stride", "stride per leg"));
  return table;
}

// Whether the tag has been read in this process.
bool wasRead(const char* tag) {
  const std::vector<std::string>& read = QV::settingsRead();
  return std::find(read.begin(), read.end(), tag) != read.end();
}

}  // namespace

TEST_F(ParameterTest, TableDefaultsAndTheirTexts) {
  Gait g = QV::defaultSettings<Gait>(gaitTable());
  EXPECT_EQ(g.speed, 1e-6);
  EXPECT_EQ(g.legs, 4u);
  EXPECT_FALSE(g.hops);
  EXPECT_EQ(g.style, "");
  std::vector<std::string> texts, types;
  QV::forEachSetting(gaitTable(), [&](const auto& f) {
    texts.push_back(QV::defaultText(f));
    types.push_back(QV::typeText(f));
  });
  EXPECT_EQ(texts, (std::vector<std::string>{"1e-6", "4", "0", "—", "(empty)", "—"}));
  EXPECT_EQ(types, (std::vector<std::string>{"double", "unsigned", "bool", "double", "text", "array"}));
}

// Command line before configuration file before default; a conditional field is read (and
// known to the name check) only when its condition holds of the fields before it.
TEST_F(ParameterTest, StructReadThroughItsTable) {
  configure("gait_legs 6\ngait_stride [0.5 0.25]\n", {"-gait_speed", "2.5"});
  Gait g{};
  g.hopHeight = -1;
  std::vector<std::string> defaulted = QV::readSettings(g, gaitTable());
  EXPECT_EQ(g.speed, 2.5);
  EXPECT_EQ(g.legs, 6u);
  EXPECT_EQ(g.stride.N(), 2u);
  EXPECT_EQ(g.hopHeight, -1);  // not read
  EXPECT_FALSE(wasRead("gait_hop_height"));
  EXPECT_EQ(defaulted, (std::vector<std::string>{"gait_hops", "gait_style"}));

  configure("gait_hops 1\ngait_hop_height 0.1\ngait_stride [1]\n");
  QV::readSettings(g, gaitTable());
  EXPECT_TRUE(g.hops);
  EXPECT_EQ(g.hopHeight, 0.1);
  EXPECT_TRUE(wasRead("gait_hop_height"));
}

// A value against a rule, or a required setting not given, stops with status 2 naming it.
TEST_F(ParameterTest, TableRulesStopWithTheirMessages) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-gait_speed", "0"}, "setting `gait_speed' must be positive, not 0"},
      {{"-gait_speed", "10.000000000000002"}, "setting `gait_speed' must be at most 10, not 10.000000000000002"},
      {{"-gait_legs", "2000000"}, "setting `gait_legs' must be at most 1000000, not 2000000"},
      {{"-gait_style", "gallop"}, "setting `gait_style' must be walk or trot, not `gallop'"},
      {{}, "could not initialize parameter `gait_stride': parameter has no default"},
      {{"-gait_hops", "1", "-gait_stride", "[1]"}, "could not initialize parameter `gait_hop_height'"},
  };
  for (const Case& c : cases) {
    configure("", c.args);
    Gait g{};
    EXPECT_EXIT(QV::readSettings(g, gaitTable()), testing::ExitedWithCode(2), literal(c.message))
        << c.message;
  }
}
