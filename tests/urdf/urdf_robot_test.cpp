// URDF robots of our own, small enough to check by hand: a pendulum against its closed
// form, a fixed joint merged, a slider, stops, damping, friction, the effort clamp, the
// joint order, meshes found through package:// names, and every bad file's message.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "array/array.h"
#include "sim/physics_world.h"
#include "test_support.h"
#include "urdf/urdf_robot.h"

namespace {

const double g = 9.81, dt = 0.01;

// A URDF text around the given links and joints.
std::string robot(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<robot name=\"test\">\n<link name=\"world\"/>\n" + body + "</robot>\n";
}

// A link with an inertial: mass, centre xyz, inertial rpy, inertia diagonal and products.
std::string link(const std::string& name, double m, const std::string& xyz, const std::string& rpy = "0 0 0",
                 const std::string& inertia = "ixx=\"0.01\" iyy=\"0.01\" izz=\"0.01\" ixy=\"0\" ixz=\"0\" iyz=\"0\"",
                 const std::string& shapes = "") {
  return "<link name=\"" + name + "\"><inertial><origin xyz=\"" + xyz + "\" rpy=\"" + rpy + "\"/><mass value=\"" +
         std::to_string(m) + "\"/><inertia " + inertia + "/></inertial>" + shapes + "</link>\n";
}

// A joint of a type from parent to child at origin xyz with an axis and extra elements.
std::string joint(const std::string& name, const std::string& type, const std::string& parent,
                  const std::string& child, const std::string& xyz, const std::string& axis,
                  const std::string& extra = "") {
  return "<joint name=\"" + name + "\" type=\"" + type + "\"><parent link=\"" + parent + "\"/><child link=\"" +
         child + "\"/><origin xyz=\"" + xyz + "\" rpy=\"0 0 0\"/><axis xyz=\"" + axis + "\"/>" + extra +
         "</joint>\n";
}

// A URDF robot built in a world of its own, stepped with torques u.
struct UrdfRobot {
  QVTest::TempDir dir;
  DCGraph graph;
  PhysicsWorld world;
  QV::Array<double> q, qd, u;

  explicit UrdfRobot(const std::string& text, const std::string& name = "robot.urdf") {
    QVTest::writeFile(dir.file(name), text);
    readUrdfRobot(dir.file(name), "", graph);
    buildWorld(graph, world);
    updateFromEngine(graph);
    readJointState(graph, q, qd);
    u.resize(q.N());
    u.fill(0);
  }

  // one step with the torques u, then the new state
  void step() {
    applyJointTorques(graph, u);
    world.step(dt);
    updateFromEngine(graph);
    readJointState(graph, q, qd);
  }
};

// The pendulum: a hinge about y at height 1 carrying mass m at distance l below it; its
// inertial frame is turned by a quarter turn about z, so that the file's ixx (0.3) becomes
// the link's inertia about y: the closed form sees I = 0.3 + m l^2 only if the turn is applied.
const double m = 2, l = 0.5, Iyy = 0.3;
std::string pendulum(const std::string& jointExtra = "<limit lower=\"-3\" upper=\"3\" effort=\"100\" velocity=\"100\"/>",
                     const std::string& type = "revolute") {
  return robot(link("arm", m, "0 0 -0.5", "0 0 1.5707963267948966",
                    "ixx=\"0.3\" iyy=\"0.02\" izz=\"0.05\" ixy=\"0\" ixz=\"0\" iyz=\"0\"") +
               joint("pivot", type, "world", "arm", "0 0 1", "0 1 0", jointExtra));
}

TEST(UrdfRobot, PendulumTorquesMatchTheClosedForm) {
  // u = (I + m l^2) qdd + m g l sin q along a swing driven by a PD law
  UrdfRobot r(pendulum());
  ASSERT_EQ(1u, r.q.N());
  double worst = 0, squared = 0;
  for (int k = 0; k < 400; k++) {
    double q0 = r.q(0), qd0 = r.qd(0);
    r.u(0) = 20 * (std::sin(0.01 * k) - q0) - 2 * qd0;
    r.step();
    double qdd = (r.qd(0) - qd0) / dt;
    double closed = (Iyy + m * l * l) * qdd + m * g * l * std::sin(q0);
    worst = std::max(worst, std::fabs(closed - r.u(0)));
    squared += r.u(0) * r.u(0);
  }
  EXPECT_LT(worst, 2e-3 * std::sqrt(squared / 400) + 1e-6);
  EXPECT_GT(std::sqrt(squared / 400), 1.0);  // the law did drive the pendulum
}

TEST(UrdfRobot, BodyKeepsTheFilesMassCentreAndTurnedTensor) {
  UrdfRobot r(pendulum());
  ASSERT_EQ(2u, r.graph.nodeCount);
  const DCBody& arm = r.graph.nodes(1)->payload;
  EXPECT_DOUBLE_EQ(m, arm.mass);
  EXPECT_NEAR(-0.5, arm.centerOfMass.z, 1e-12);
  EXPECT_NEAR(0.02, arm.inertia[0][0], 1e-9);  // the turn swaps the x and y moments
  EXPECT_NEAR(0.3, arm.inertia[1][1], 1e-9);
  EXPECT_NEAR(0.05, arm.inertia[2][2], 1e-9);
  EXPECT_EQ("pivot", r.graph.edges(0)->payload.name);
  dMass engine;
  dBodyGetMass(arm.engineBody, &engine);
  EXPECT_DOUBLE_EQ(m, engine.mass);
  EXPECT_NEAR(0.3, engine.I[5], 1e-9);  // row 1, column 1 of the engine's 3 x 4 tensor
  // the joint-space inertia of the built robot: I + m l^2
  QV::Array<double> M;
  jointSpaceInertia(r.graph, M);
  EXPECT_NEAR(Iyy + m * l * l, M(0, 0), 1e-9);
}

TEST(UrdfRobot, FixedJointIsMergedIntoItsParentsBody) {
  // the pendulum's mass split: 1.5 kg at 0.4 m below the pivot on the arm, 0.5 kg at 0.8 m on
  // a tip welded 0.8 m down; one body of 2 kg with the combined inertia, one joint
  std::string text = robot(link("arm", 1.5, "0 0 -0.4") + link("tip", 0.5, "0 0 0") +
                           joint("pivot", "revolute", "world", "arm", "0 0 1", "0 1 0",
                                 "<limit lower=\"-3\" upper=\"3\" effort=\"100\" velocity=\"100\"/>") +
                           joint("weld", "fixed", "arm", "tip", "0 0 -0.8", "1 0 0"));
  UrdfRobot r(text);
  ASSERT_EQ(2u, r.graph.nodeCount);
  ASSERT_EQ(1u, r.graph.edgeCount);
  const DCBody& arm = r.graph.nodes(1)->payload;
  double c = (1.5 * 0.4 + 0.5 * 0.8) / 2;
  EXPECT_NEAR(2, arm.mass, 1e-12);
  EXPECT_NEAR(-c, arm.centerOfMass.z, 1e-12);
  double Iabout = 0.02 + 1.5 * (0.4 - c) * (0.4 - c) + 0.5 * (0.8 - c) * (0.8 - c);
  EXPECT_NEAR(Iabout, arm.inertia[1][1], 1e-12);
  EXPECT_NEAR(0.02, arm.inertia[2][2], 1e-12);
  QV::Array<double> M;
  jointSpaceInertia(r.graph, M);
  double I = 0.02 + 1.5 * 0.4 * 0.4 + 0.5 * 0.8 * 0.8;
  EXPECT_NEAR(I, M(0, 0), 1e-9);

  // and it swings as one body: u = I qdd + g (1.5 0.4 + 0.5 0.8) sin q
  double worst = 0, squared = 0;
  for (int k = 0; k < 200; k++) {
    double q0 = r.q(0), qd0 = r.qd(0);
    r.u(0) = 30 * (0.5 - q0) - 3 * qd0;
    r.step();
    double qdd = (r.qd(0) - qd0) / dt;
    worst = std::max(worst, std::fabs(I * qdd + g * (1.5 * 0.4 + 0.5 * 0.8) * std::sin(q0) - r.u(0)));
    squared += r.u(0) * r.u(0);
  }
  // (the engine's correction of the joint's drift, which grows with the speed, is the rest)
  EXPECT_LT(worst, 5e-3 * std::sqrt(squared / 200));
}

TEST(UrdfRobot, PrismaticJointSlidesAlongItsAxis) {
  // a 3 kg slider along z: u = m (qdd + g), q the lift along the axis
  UrdfRobot r(robot(link("car", 3, "0 0 0") +
                    joint("lift", "prismatic", "world", "car", "0 0 1", "0 0 1",
                          "<limit lower=\"-0.5\" upper=\"0.5\" effort=\"100\" velocity=\"10\"/>")));
  ASSERT_EQ(DCJoint::slider, r.graph.edges(0)->payload.jointType);
  double worst = 0;
  for (int k = 0; k < 100; k++) {
    double qd0 = r.qd(0);
    r.u(0) = 3 * g + 6 * std::sin(0.05 * k);
    r.step();
    worst = std::max(worst, std::fabs(3 * ((r.qd(0) - qd0) / dt + g) - r.u(0)));
  }
  EXPECT_LT(worst, 1e-5);
  EXPECT_GT(r.q(0), 0.01);  // lifted upwards
  EXPECT_NEAR(1 + r.q(0), r.graph.nodes(1)->payload.frame.pos.z, 1e-9);
}

// Stops: pushed each way, a revolute or prismatic joint rests at its own lower and upper limit.
struct LimitCase {
  const char* type;
  const char* axis;
  double lower, upper, push;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.type << " " << c.lower << " " << c.upper; }

class Limits : public testing::TestWithParam<LimitCase> {};

TEST_P(Limits, JointRestsAtEachLimit) {
  const LimitCase& c = GetParam();
  std::string limit = "<limit lower=\"" + std::to_string(c.lower) + "\" upper=\"" + std::to_string(c.upper) +
                      "\" effort=\"100\" velocity=\"100\"/>";
  UrdfRobot r(robot(link("arm", 1, "0.3 0 0") + joint("j", c.type, "world", "arm", "0 0 1", c.axis, limit)));
  dWorldSetGravity(r.world.world, 0, 0, 0);
  for (int phase = 0; phase < 2; phase++) {
    r.u(0) = phase == 0 ? c.push : -c.push;
    for (int k = 0; k < 300; k++) r.step();
    EXPECT_NEAR(phase == 0 ? c.upper : c.lower, r.q(0), 0.01) << phase;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Limits,
                         testing::Values(LimitCase{"revolute", "0 0 1", -0.2, 0.6, 0.5},
                                         LimitCase{"revolute", "0 0 -1", 0.1, 1.2, 0.5},
                                         LimitCase{"prismatic", "1 0 0", -0.3, 0.1, 2}));

TEST(UrdfRobot, ContinuousJointHasNoStops) {
  UrdfRobot r(robot(link("arm", 1, "0.3 0 0") +
                    joint("j", "continuous", "world", "arm", "0 0 1", "0 0 1",
                          "<limit lower=\"-0.1\" upper=\"0.1\" effort=\"100\" velocity=\"100\"/>")));
  r.u(0) = 1;
  double high = 0;
  for (int k = 0; k < 100; k++) {
    r.step();
    high = std::max(high, r.q(0));
  }
  EXPECT_GT(high, 1);
}

TEST(UrdfRobot, DampingTakesTheTorqueAtTerminalVelocity) {
  // about a vertical axis with damping 2: a torque of 0.5 ends at qd = 0.25
  UrdfRobot r(robot(link("arm", 1, "0.3 0 0") +
                    joint("j", "continuous", "world", "arm", "0 0 1", "0 0 1", "<dynamics damping=\"2\"/>")));
  r.u(0) = 0.5;
  for (int k = 0; k < 500; k++) r.step();
  EXPECT_NEAR(0.25, r.qd(0), 1e-4);
}

TEST(UrdfRobot, CoulombFrictionHoldsBelowAndOpposesAbove) {
  // friction 0.4 about a vertical axis (inertia 0.01 + 0.09): 0.3 holds still; 1.0 gives (1.0 - 0.4) / 0.1
  std::string text = robot(link("arm", 1, "0.3 0 0") +
                           joint("j", "continuous", "world", "arm", "0 0 1", "0 0 1", "<dynamics friction=\"0.4\"/>"));
  UrdfRobot r(text);
  r.u(0) = 0.3;
  for (int k = 0; k < 50; k++) r.step();
  EXPECT_NEAR(0, r.qd(0), 1e-9);
  r.u(0) = 1.0;
  r.step();
  double qd0 = r.qd(0);
  r.step();
  EXPECT_NEAR((1.0 - 0.4) / 0.1, (r.qd(0) - qd0) / dt, 1e-5);
}

TEST(UrdfRobot, EffortLimitIsCountedAndClampedOnRequest) {
  UrdfRobot r(pendulum("<limit lower=\"-1\" upper=\"1\" effort=\"2\" velocity=\"0.5\"/>"));
  DCJoint& j = r.graph.edges(0)->payload;
  EXPECT_EQ(2, j.effortLimit);
  EXPECT_EQ(0.5, j.velocityLimit);
  ASSERT_TRUE(hasJointLimits(r.graph));
  QV::Array<double> u(1);
  u(0) = 3;
  checkJointLimits(r.graph, u, false);
  EXPECT_EQ(3, u(0));  // counted, not clamped
  u(0) = -5;
  checkJointLimits(r.graph, u, true);
  EXPECT_EQ(-2, u(0));
  u(0) = 1.5;
  checkJointLimits(r.graph, u, true);
  EXPECT_EQ(1.5, u(0));
  EXPECT_EQ(2u, j.effortExceeded);
  j.rate = 0.6;
  checkJointLimits(r.graph, u, true);
  EXPECT_EQ(1u, j.velocityExceeded);
}

TEST(UrdfRobot, JointsFollowTheTreeInFileOrder) {
  // two branches from the base; the file names z_left before a_right; depth first
  std::string text = robot(link("base", 1, "0 0 0") + link("l1", 1, "0 0 0") + link("l2", 1, "0 0 0") +
                           link("r1", 1, "0 0 0") + joint("fix", "fixed", "world", "base", "0 0 1", "1 0 0") +
                           joint("z_left", "revolute", "base", "l1", "0 0.2 0", "1 0 0",
                                 "<limit lower=\"-1\" upper=\"1\" effort=\"1\" velocity=\"1\"/>") +
                           joint("a_right", "continuous", "base", "r1", "0 -0.2 0", "1 0 0") +
                           joint("m_left2", "continuous", "l1", "l2", "0 0.2 0", "1 0 0"));
  UrdfRobot r(text);
  ASSERT_EQ(3u, r.graph.edgeCount);
  EXPECT_EQ("z_left", r.graph.edges(0)->payload.name);
  EXPECT_EQ("m_left2", r.graph.edges(1)->payload.name);
  EXPECT_EQ("a_right", r.graph.edges(2)->payload.name);
  EXPECT_TRUE(r.graph.nodes(0)->payload.isFixed);
  EXPECT_NEAR(1, r.graph.nodes(0)->payload.mass, 1e-12);  // the welded base; the world link has none
}

TEST(UrdfRobot, ShapesBecomeGeometriesAndPackageMeshesAreFound) {
  // a box collision, a sphere visual, and an OBJ mesh found as package://kit/meshes/cube.obj
  // from a folder two levels up
  QVTest::TempDir dir;
  std::string cube =
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
      "f 1 4 3\nf 1 3 2\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\nf 2 3 7\nf 2 7 6\nf 3 4 8\nf 3 8 7\nf 4 1 5\nf 4 5 8\n";
  system(("mkdir -p " + dir.file("kit/meshes") + " " + dir.file("a/b")).c_str());
  QVTest::writeFile(dir.file("kit/meshes/cube.obj"), cube);
  std::string shapes =
      "<collision><origin xyz=\"0.1 0 0\"/><geometry><box size=\"0.2 0.1 0.1\"/></geometry></collision>"
      "<collision><geometry><mesh filename=\"package://kit/meshes/cube.obj\" scale=\"0.1 0.1 0.1\"/></geometry></collision>"
      "<visual><geometry><sphere radius=\"0.05\"/></geometry><material name=\"red\"><color rgba=\"1 0 0 1\"/></material></visual>";
  QVTest::writeFile(dir.file("a/b/robot.urdf"),
                    robot(link("arm", 1, "0 0 0", "0 0 0",
                               "ixx=\"0.01\" iyy=\"0.01\" izz=\"0.01\" ixy=\"0\" ixz=\"0\" iyz=\"0\"", shapes) +
                          joint("j", "continuous", "world", "arm", "0 0 1", "0 0 1")));
  DCGraph graph;
  readUrdfRobot(dir.file("a/b/robot.urdf"), "", graph);
  const DCBody& arm = graph.nodes(1)->payload;
  ASSERT_EQ(2u, arm.collisions.size());
  EXPECT_EQ(DCShape::box, arm.collisions[0].kind);
  EXPECT_EQ(DCShape::mesh, arm.collisions[1].kind);
  EXPECT_EQ(36u, arm.collisions[1].indices.N());
  EXPECT_NEAR(0.1, arm.collisions[1].vertices(3), 1e-12);  // vertex 2 (1 0 0) scaled
  ASSERT_EQ(1u, arm.visuals.size());
  EXPECT_EQ(1.0f, arm.visuals[0].color[0]);
  EXPECT_EQ(0.0f, arm.visuals[0].color[1]);
  PhysicsWorld world;
  buildWorld(graph, world);
  EXPECT_EQ(3, dSpaceGetNumGeoms(world.space));  // ground plane and the two shapes
}

TEST(UrdfRobot, PackageMeshesAreFoundInTheSearchPath) {
  // package://kit/cube.obj, not beside the file but in the second folder of the search path
  QVTest::TempDir dir;
  system(("mkdir -p " + dir.file("lib/kit") + " " + dir.file("robot")).c_str());
  QVTest::writeFile(dir.file("lib/kit/cube.obj"),
                    "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
  std::string shapes = "<collision><geometry><mesh filename=\"package://kit/cube.obj\"/></geometry></collision>";
  QVTest::writeFile(dir.file("robot/r.urdf"),
                    robot(link("arm", 1, "0 0 0", "0 0 0",
                               "ixx=\"0.01\" iyy=\"0.01\" izz=\"0.01\" ixy=\"0\" ixz=\"0\" iyz=\"0\"", shapes) +
                          joint("j", "continuous", "world", "arm", "0 0 1", "0 0 1")));
  DCGraph graph;
  readUrdfRobot(dir.file("robot/r.urdf"), dir.file("nothing") + ":" + dir.file("lib"), graph);
  ASSERT_EQ(1u, graph.nodes(1)->payload.collisions.size());
  EXPECT_EQ(12u, graph.nodes(1)->payload.collisions[0].indices.N());
}

TEST(UrdfRobot, MissingMeshIsOneWarningAndTheLinkKeepsItsMass) {
  std::string shapes =
      "<collision><geometry><mesh filename=\"package://nowhere/gone.stl\"/></geometry></collision>"
      "<visual><geometry><mesh filename=\"package://nowhere/gone.stl\"/></geometry></visual>";
  std::string text = robot(link("arm", 1.5, "0 0 0", "0 0 0",
                                "ixx=\"0.01\" iyy=\"0.01\" izz=\"0.01\" ixy=\"0\" ixz=\"0\" iyz=\"0\"", shapes) +
                           joint("j", "continuous", "world", "arm", "0 0 1", "0 0 1"));
  testing::internal::CaptureStderr();
  UrdfRobot r(text);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1.5, r.graph.nodes(1)->payload.mass);
  EXPECT_TRUE(r.graph.nodes(1)->payload.collisions.empty());
  size_t first = err.find("mesh `package://nowhere/gone.stl' not found");
  ASSERT_NE(std::string::npos, first) << err;
  EXPECT_EQ(std::string::npos, err.find("not found", err.find('\n', first))) << err;  // one warning
}

TEST(UrdfRobot, IgnoredElementsAreSaidOncePerKind) {
  std::string text = robot(link("arm", 1, "0 0 0") +
                           joint("j", "revolute", "world", "arm", "0 0 1", "0 0 1",
                                 "<limit lower=\"-1\" upper=\"1\" effort=\"1\" velocity=\"1\"/>"
                                 "<safety_controller soft_lower_limit=\"-0.9\" soft_upper_limit=\"0.9\" k_velocity=\"1\"/>") +
                           "<transmission name=\"t1\"/><transmission name=\"t2\"/><gazebo/>\n");
  testing::internal::CaptureStderr();
  UrdfRobot r(text);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos,
            err.find("': ignored <gazebo> (1), <transmission> (2), joint <safety_controller> (1)\n"))
      << err;
  EXPECT_EQ(1u, r.q.N());
}

// A bad file stops with status 2 and one message naming the file, the element and the reason.
struct BadCase {
  const char* name;
  std::string text;
  std::string message;  // a regular expression after "robot file `.../bad.urdf': "
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadUrdf : public testing::TestWithParam<BadCase> {};

TEST_P(BadUrdf, StopsWithStatusTwoNamingTheElement) {
  const BadCase& c = GetParam();
  QVTest::TempDir dir;
  QVTest::writeFile(dir.file("bad.urdf"), c.text);
  QVTest::writeFile(dir.file("broken.stl"), "solid x\nfacet normal 0 0 1\nthis is not an stl\n");
  std::string path = dir.file("bad.urdf");
  EXPECT_EXIT(
      {
        DCGraph graph;
        readUrdfRobot(path, "", graph);
        PhysicsWorld world;
        buildWorld(graph, world);
        exit(0);
      },
      testing::ExitedWithCode(2), "robot file `" + QVTest::literal(path) + "'.*" + c.message);
}

const std::string arm = link("arm", 1, "0 0 0");
const std::string hinge = joint("j", "continuous", "world", "arm", "0 0 1", "0 0 1");

INSTANTIATE_TEST_SUITE_P(
    Cases, BadUrdf,
    testing::Values(
        BadCase{"not_xml", "this is not <xml", "not a URDF robot: .*"},
        BadCase{"missing_link", robot(arm + joint("j", "continuous", "world", "ghost", "0 0 1", "0 0 1")),
                "not a URDF robot: .*ghost"},
        BadCase{"no_inertial", robot("<link name=\"arm\"/>\n" + hinge), "link `arm': no <inertial>"},
        BadCase{"negative_mass", robot(link("arm", -1, "0 0 0") + hinge),
                "link `arm': <inertial><mass value=-1> is negative"},
        BadCase{"inertia_not_positive_definite",
                robot(link("arm", 1, "0 0 0", "0 0 0",
                           "ixx=\"0.01\" iyy=\"0.01\" izz=\"0.01\" ixy=\"0.02\" ixz=\"0\" iyz=\"0\"") +
                      hinge),
                "link `arm': <inertial><inertia .*> is not positive definite"},
        BadCase{"mass_beyond_the_engine", robot(link("arm", 1e7, "0 0 0") + hinge),
                "link `arm': <inertial><mass value=1e\\+07> is beyond 1e\\+06 kg"},
        BadCase{"inertial_far_away", robot(link("arm", 1, "2e6 0 0") + hinge),
                "link `arm': <inertial><origin> places it at \\(2e\\+06 0 0\\)"},
        BadCase{"fixed_joint_far_away",
                robot(arm + link("tip", 0.5, "0 0 0") + hinge + joint("weld", "fixed", "arm", "tip", "4e25 0 -1", "0 0 1")),
                "joint `weld': <origin> places it at \\(4e\\+25 0 -1\\)"},
        BadCase{"welded_inertias_round_below_definite",
                robot(link("arm", 1e6, "0 0 0", "0 0 0",
                           "ixx=\"1e-9\" iyy=\"1e-9\" izz=\"1e-9\" ixy=\"0\" ixz=\"0\" iyz=\"0\"") +
                      link("tip", 1e6, "0 0 0", "0 0 0",
                           "ixx=\"1e-9\" iyy=\"1e-9\" izz=\"1e-9\" ixy=\"0\" ixz=\"0\" iyz=\"0\"") +
                      hinge + joint("weld", "fixed", "arm", "tip", "9e5 3e5 1e-3", "0 0 1")),
                "link `arm': the inertia of the links welded to it by fixed joints, combined, is not positive definite"},
        BadCase{"unknown_joint_type", robot(arm + joint("j", "screw", "world", "arm", "0 0 1", "0 0 1")),
                "not a URDF robot: .*screw"},
        BadCase{"planar_joint", robot(arm + joint("slide2d", "planar", "world", "arm", "0 0 1", "0 0 1")),
                "joint `slide2d': type planar is not simulated"},
        BadCase{"floating_joint", robot(arm + joint("free", "floating", "world", "arm", "0 0 1", "0 0 1")),
                "joint `free': type floating is not simulated"},
        BadCase{"mimic_joint",
                robot(arm + link("arm2", 1, "0 0 0") + hinge +
                      joint("j2", "continuous", "arm", "arm2", "0 0 1", "0 0 1", "<mimic joint=\"j\"/>")),
                "joint `j2': <mimic> joints are not simulated"},
        BadCase{"zero_axis", robot(arm + joint("j", "continuous", "world", "arm", "0 0 1", "0 0 0")),
                "joint `j': <axis xyz> must not be zero"},
        BadCase{"unreadable_mesh",
                robot(link("arm", 1, "0 0 0", "0 0 0",
                           "ixx=\"0.01\" iyy=\"0.01\" izz=\"0.01\" ixy=\"0\" ixz=\"0\" iyz=\"0\"",
                           "<collision><geometry><mesh filename=\"broken.stl\"/></geometry></collision>") +
                      hinge),
                "link `arm': <mesh filename=\"broken.stl\"> .* cannot be read: "},
        BadCase{"closed_chain",
                robot(arm + link("arm2", 1, "0 0 0") + hinge +
                      joint("j2", "continuous", "arm", "arm2", "0 0 1", "0 0 1") +
                      joint("j3", "continuous", "world", "arm2", "0 0 1", "0 0 1")),
                "link `arm2' is the child of joints `j2' and `j3': closed chains are not simulated"}));

TEST(UrdfRobot, NamesEndingInUrdfAreUrdf) {
  EXPECT_TRUE(isUrdfName("wam.urdf"));
  EXPECT_TRUE(isUrdfName("dir/ROBOT.URDF"));
  EXPECT_FALSE(isUrdfName("arm3"));
  EXPECT_FALSE(isUrdfName("urdf"));
  EXPECT_FALSE(isUrdfName("x.urdf.bak"));
}

}  // namespace
