// The robot alone (Arm): built through the reader it is handed, stepped as the world steps the
// graph, its joint state set, its joint names and stops.
#include "sim/arm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "robot_fixture.h"
#include "test_support.h"

namespace {

using QVTest::Robot;

const std::string base = "B base <t(0 0 1)> m(1) s(0.1 0.1 0.1 0) o(0) fix ;\n";

// A chain of a hinge with stops, a fixed joint, a universal joint and a slider with stops.
const std::string chain = base +
                          "B a <> m(1) s(0 0 0.2 0.02) ;\nB b <> m(1) s(0 0 0.2 0.02) ;\n"
                          "B c <> m(1) s(0 0 0.2 0.02) ;\nB d <> m(1) s(0 0 0.2 0.02) ;\n"
                          "J base-a <t(0 0 -0.2)||> p(-1 2) ;\nJ a-b <t(0 0 -0.2)||> j(2) ;\n"
                          "J b-c <t(0 0 -0.2)||> j(1) ;\nJ c-d <t(0 0 -0.2)||> j(3) p(-0.1 0.3) ;";

// The text of a whole graph around records.
std::string graphText(const std::string& records) { return "<DCGraph>\n" + records + "\n</DCGraph>\n"; }

// An arm built and started from the records through readDCGraph.
void buildArm(Arm& arm, const std::string& records) {
  QVTest::startWithoutLog();
  arm.build([&records](DCGraph& graph) {
    std::istringstream is(graphText(records));
    readDCGraph(is, graph);
  });
  arm.start();
}

// The example robot arm3 steps exactly as its graph does when the world is stepped by hand
// (torques applied, world step, frames and joint state read back), step for step, to the bit.
TEST(Arm, StepsAsTheWorldStepsTheGraph) {
  std::ifstream file(QVTest::sourcePath("examples/arm3/arm3"));
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  std::string whole = text.str();

  Arm arm;
  QVTest::startWithoutLog();
  arm.build([&whole](DCGraph& graph) {
    std::istringstream is(whole);
    readDCGraph(is, graph);
  });
  arm.start();
  std::istringstream again(whole);
  Robot reference(again);
  ASSERT_EQ(arm.dofCount(), reference.q.N());
  ASSERT_GT(arm.dofCount(), 0u);
  EXPECT_EQ(arm.time, 0);
  EXPECT_EQ(arm.steps, 0u);

  QV::Array<double> u(arm.dofCount());
  for (int k = 0; k < 300; k++) {
    for (uint32_t i = 0; i < u.N(); i++) u(i) = 2 * std::sin(0.05 * k + i);
    arm.step(u, 0.01);
    reference.u = u;
    reference.step(0.01);
    for (uint32_t i = 0; i < u.N(); i++) {
      ASSERT_EQ(arm.q(i), reference.q(i)) << "step " << k << " joint " << i;
      ASSERT_EQ(arm.qd(i), reference.qd(i)) << "step " << k << " joint " << i;
    }
  }
  EXPECT_EQ(arm.steps, 300u);
  EXPECT_NEAR(arm.time, 3, 1e-12);
}

// A torque vector of the wrong length stops before the world is touched.
TEST(Arm, TorquesOfTheWrongCountStop) {
  EXPECT_DEATH(
      {
        Arm arm;
        buildArm(arm, chain);
        QV::Array<double> u(arm.dofCount() + 1);
        u.fill(0);
        arm.step(u, 0.01);
      },
      "the robot takes 4 torques, not 5");
}

// Setting the state places the robot there: the state read back is the state set.
TEST(Arm, SetStateIsReadBack) {
  Arm arm;
  buildArm(arm, chain);
  QV::Array<double> q(4), qd(4);
  double values[4][2] = {{0.3, -0.5}, {0.2, 0.1}, {-0.4, 0.7}, {0.05, -0.2}};
  for (uint32_t i = 0; i < 4; i++) {
    q(i) = values[i][0];
    qd(i) = values[i][1];
  }
  arm.setState(q, qd);
  for (uint32_t i = 0; i < 4; i++) {
    EXPECT_NEAR(arm.q(i), q(i), 1e-12) << i;
    EXPECT_NEAR(arm.qd(i), qd(i), 1e-12) << i;
  }
}

// Names and stops per joint coordinate: a hinge's stops on the engine angle -q become q's
// [-hi, -lo]; the fixed joint has no coordinate; the universal joint two, without stops; the
// project's sliders have none.
TEST(Arm, JointNamesAndStopsPerCoordinate) {
  Arm arm;
  buildArm(arm, chain);
  ASSERT_EQ(arm.dofCount(), 4u);
  std::vector<std::string> names = arm.jointNames();
  EXPECT_EQ(names, (std::vector<std::string>{"base-a", "b-c.0", "b-c.1", "c-d"}));
  QV::Array<double> l;
  arm.limits(l);
  ASSERT_EQ(l.d0(), 4u);
  ASSERT_EQ(l.d1(), 2u);
  struct Row {
    double lower, upper;
  } rows[] = {{-2, 1}, {-INFINITY, INFINITY}, {-INFINITY, INFINITY}, {-INFINITY, INFINITY}};
  for (uint32_t i = 0; i < 4; i++) {
    EXPECT_EQ(l(i, 0), rows[i].lower) << names[i];
    EXPECT_EQ(l(i, 1), rows[i].upper) << names[i];
  }
}

// Building again starts again: the same torques give the same motion after a rebuild.
TEST(Arm, BuildingAgainStartsTheSameMotion) {
  Arm arm;
  buildArm(arm, chain);
  QV::Array<double> u(4), first(4);
  u.fill(0.5);
  for (int k = 0; k < 50; k++) arm.step(u, 0.01);
  first = arm.q;
  buildArm(arm, chain);
  EXPECT_EQ(arm.steps, 0u);
  EXPECT_EQ(arm.time, 0);
  for (int k = 0; k < 50; k++) arm.step(u, 0.01);
  for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(arm.q(i), first(i)) << i;
}

}  // namespace
