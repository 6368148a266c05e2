// The physics world: construction, joint state, torques, stepping and contacts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/engine_bounds.h"
#include "sim/physics_world.h"
#include "robot_fixture.h"
#include "test_support.h"

namespace {

using QVTest::Robot;

// Reads and builds a text without keeping it (for death tests).
void build(const std::string& records) { Robot r(records); }

// Number of contact joints on an engine body.
int contactCount(dBodyID b) {
  int n = 0;
  for (int i = 0; i < dBodyGetNumJoints(b); i++)
    if (dJointGetType(dBodyGetJoint(b, i)) == dJointTypeContact) n++;
  return n;
}

// Collides the world's space once and counts the contacts of every body; contacts removed after.
std::vector<int> contactsPerBody(Robot& r) {
  dSpaceCollide(r.world.space, &r.world, &contactCallback);
  std::vector<int> counts;
  for (uint32_t i = 0; i < r.graph.nodeCount; i++) counts.push_back(contactCount(r.body(i).engineBody));
  dJointGroupEmpty(r.world.contactGroup);
  return counts;
}

// A welded base box at z = 1 from which the test's links hang.
const std::string base = "B base <t(0 0 1)> m(1) s(0.1 0.1 0.1 0) o(0) fix ;\n";

const double pi = 3.14159265358979323846;

}  // namespace

// A hinge with a sphere bob under a PD law obeys the pendulum's inverse dynamics
// u = (I + m l^2) qdd + m g l sin q, qdd by finite differences of the read velocities.
TEST(PhysicsWorld, PendulumSatisfiesItsInverseDynamics) {
  const double l = 0.5, r = 0.05, density = 2000, dt = 0.01, g = 9.81;
  Robot p(base +
          "B bob <> m(2000) s(0 0 0 0.05) o(1) ;\n"
          "J base-bob <||t(0 0 -0.5)> ;");
  const double m = density * 4.0 / 3.0 * pi * r * r * r, I = 0.4 * m * r * r;

  double squaredError = 0, squaredTorque = 0;
  for (int k = 0; k < 400; k++) {
    // PD law towards a sine wave
    double desired = 0.8 * std::sin(2 * pi * 0.5 * k * dt);
    p.u(0) = 40 * (desired - p.q(0)) - 2 * p.qd(0);
    double q0 = p.q(0), qd0 = p.qd(0), torque = p.u(0);
    p.step(dt);

    // inverse dynamics at the state before the step; the engine angle is -q
    double qdd = (p.qd(0) - qd0) / dt;
    double predicted = (I + m * l * l) * qdd + m * g * l * std::sin(q0);
    squaredError += (torque - predicted) * (torque - predicted);
    squaredTorque += torque * torque;
    EXPECT_NEAR(dJointGetHingeAngle(p.joint(0).engineJoint), -p.q(0), 1e-6);
    EXPECT_NEAR(dJointGetHingeAngleRate(p.joint(0).engineJoint), -p.qd(0), 1e-6);
  }
  EXPECT_LT(std::sqrt(squaredError / squaredTorque), 0.005);
  EXPECT_GT(std::sqrt(squaredTorque / 400), 1.0);  // the law did drive the pendulum
}

// Joint positions read back from the placed bodies, by joint type and motion.
struct StateCase {
  std::string joint;   // joint letters after the frames
  std::string motion;  // frame text of jointMotion
  std::vector<double> q;
};

void PrintTo(const StateCase& c, std::ostream* os) {
  *os << (c.joint.empty() ? "hinge" : c.joint) << " " << c.motion;
}

class JointStateRead : public testing::TestWithParam<StateCase> {};

TEST_P(JointStateRead, GivesTheJointCoordinates) {
  const StateCase& c = GetParam();
  Robot r(base +
          "B arm <> m(1) s(0.05 0.05 0.2 0.02) o(0) ;\n"
          "J base-arm <t(0 0 -0.1) d(30 0 0 1)|" +
          c.motion + "|t(0 0 -0.15)> " + c.joint + " ;");
  ASSERT_EQ(r.q.N(), c.q.size());
  for (uint32_t i = 0; i < r.q.N(); i++) EXPECT_NEAR(r.q(i), c.q[i], 1e-9) << i;

  // a second read without a step gives the same values
  QV::Array<double> q2, qd2;
  readJointState(r.graph, q2, qd2);
  for (uint32_t i = 0; i < r.q.N(); i++) EXPECT_EQ(q2(i), r.q(i));

  // the engine's own zero is the zero configuration: its hinge angle and slider position are -q
  dJointID j = r.joint(0).engineJoint;
  if (dJointGetType(j) == dJointTypeHinge) {
    EXPECT_NEAR(dJointGetHingeAngle(j), -r.q(0), 1e-9);
  }
  if (dJointGetType(j) == dJointTypeSlider) {
    EXPECT_NEAR(dJointGetSliderPosition(j), -r.q(0), 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JointStateRead,
    testing::Values(StateCase{"", "d(170 1 0 0)", {170 * pi / 180}},
                    StateCase{"", "d(190 1 0 0)", {-170 * pi / 180}},
                    StateCase{"", "d(30 -1 0 0)", {-30 * pi / 180}},
                    StateCase{"j(7)", "d(-45 1 0 0)", {-45 * pi / 180}},
                    StateCase{"j(1)", "q(0 1 0 0)", {pi, pi}},
                    StateCase{"j(1)", "d(40 1 0 0) d(-25 0 1 0)", {40 * pi / 180, -25 * pi / 180}},
                    StateCase{"j(3)", "t(0.1 0 0)", {0.1}}, StateCase{"j(2)", "d(50 1 0 0)", {}}));

// Under torques the velocities read back are the rates of the positions read back,
// for every joint type. The engine moves positions with the new velocities, so
// (q after - q before) / dt matches qd after the step.
TEST(PhysicsWorld, VelocitiesAreTheRatesOfThePositions) {
  Robot r(base +
          "B a <> m(500) s(0.05 0.05 0.2 0.02) o(0) ;\n"
          "B b <> m(500) s(0.05 0.05 0.2 0.02) o(0) ;\n"
          "B c <> m(500) s(0 0 0.2 0.03) ;\n"
          "J base-a <t(0 0 -0.05) d(90 0 1 0)||d(-90 0 1 0) t(0 0 -0.1)> j(1) ;\n"
          "J a-b <t(0 0 -0.1)||t(0 0 -0.1)> j(3) ;\n"
          "J b-c <t(0 0 -0.1)||t(0 0 -0.15)> ;");
  ASSERT_EQ(r.q.N(), 4u);
  const double dt = 0.001;
  double worst[4] = {0, 0, 0, 0}, largest[4] = {0, 0, 0, 0};
  for (int k = 0; k < 1000; k++) {
    for (uint32_t i = 0; i < 4; i++) r.u(i) = 0.01 * std::sin(0.02 * k + i);
    QV::Array<double> q0 = r.q;
    r.step(dt);
    for (uint32_t i = 0; i < 4; i++) {
      double rate = (r.q(i) - q0(i)) / dt;
      worst[i] = std::max(worst[i], std::fabs(rate - r.qd(i)));
      largest[i] = std::max(largest[i], std::fabs(rate));
    }
  }
  for (uint32_t i = 0; i < 4; i++) {
    EXPECT_GT(largest[i], 1) << i;
    EXPECT_LT(worst[i], 0.005 * largest[i]) << i;
  }
}

// n counts 2 per universal, 0 per fixed, 1 per other joint; a longer torque vector stops.
TEST(PhysicsWorld, TorqueVectorMustMatchTheJointCount) {
  const std::string arm = base +
                          "B a <> m(1) s(0 0 0.2 0.02) ;\nB b <> m(1) s(0 0 0.2 0.02) ;\n"
                          "B c <> m(1) s(0 0 0.2 0.02) ;\n"
                          "J base-a <t(0 0 -0.2)||> ;\nJ a-b <t(0 0 -0.2)||> j(2) ;\n"
                          "J b-c <t(0 0 -0.2)||> ;";
  Robot r(arm);
  EXPECT_EQ(jointDofCount(r.graph), 2u);
  EXPECT_EQ(r.q.N(), 2u);
  r.step();  // two entries are accepted
  EXPECT_DEATH(
      {
        Robot s(arm);
        s.u.resize(3);
        s.u.fill(0);
        applyJointTorques(s.graph, s.u);
      },
      "CHECK failed: wrong dimensionality");
}

// A torque that is not finite or beyond the engine's bound stops before any torque is added.
TEST(PhysicsWorld, TorqueBeyondTheEngineBoundStops) {
  const std::string arm = base + "B a <> m(1) s(0 0 0.2 0.02) ;\nJ base-a <t(0 0 -0.2)||> ;";
  Robot r(arm);
  r.u(0) = 1e12;
  r.step();  // at the bound
  struct Case {
    double torque;
    const char* message;
  } cases[] = {{1.0001e12, "torque 1.0001e\\+12 of joint coordinate 0 is beyond the bound 1e\\+12"},
               {-1e150, "torque -1e\\+150 of joint coordinate 0 is beyond"},
               {INFINITY, "torque inf of joint coordinate 0 is beyond"},
               {NAN, "torque nan of joint coordinate 0 is beyond"}};
  for (const Case& c : cases)
    EXPECT_DEATH(
        {
          Robot s(arm);
          s.u(0) = c.torque;
          applyJointTorques(s.graph, s.u);
        },
        std::string("CHECK failed: ") + c.message)
        << c.torque;
}

// The engine's state after a step is checked: a body state that is not finite, or beyond
// the bounds of position and speed, stops naming the body, the quantity and the step.
TEST(PhysicsWorld, EngineStateBeyondTheBoundsStopsNamingTheBodyAndStep) {
  const std::string ball = "B ball <t(0 0 1)> m(1) s(0 0 0 0.1) o(1) ;";
  {
    Robot r(ball);
    for (uint32_t k = 0; k < 100; k++) {  // a falling, bouncing ball is within the bounds
      r.step();
      checkEngineState(r.graph, k);
    }
  }
  struct Case {
    void (*spoil)(dBodyID);
    const char* message;
  } cases[] = {
      {[](dBodyID b) { dBodySetLinearVel(b, 0, 2e6, 0); },
       "the physics engine's state after step 7 has blown up: body `ball' velocity \\(0 2e\\+06 0\\) "
       "lies beyond the bound 1e\\+06 m/s"},
      {[](dBodyID b) { dBodySetAngularVel(b, -3e6, 0, 0); },
       "the physics engine's state after step 7 has blown up: body `ball' angular velocity \\(-3e\\+06 0 0\\) lies beyond "
       "the bound 1e\\+06 rad/s"},
      {[](dBodyID b) { dBodySetPosition(b, 0, 0, 2e6); },
       "the physics engine's state after step 7 has blown up: body `ball' position \\(0 0 2e\\+06\\) lies beyond the bound "
       "1e\\+06 m"},
      {[](dBodyID b) { dBodySetLinearVel(b, 0, 0, INFINITY); },
       "the physics engine's state after step 7 is not finite: body `ball' velocity \\(0 0 inf\\)"},
  };
  for (const Case& c : cases)
    EXPECT_DEATH(
        {
          Robot r(ball);
          c.spoil(r.body(0).engineBody);
          checkEngineState(r.graph, 7);
        },
        std::string("HALT:.*\n --- ") + c.message);
}

// A positive torque drives a joint of each type positively, from rest in zero gravity.
TEST(PhysicsWorld, PositiveTorqueDrivesTheJointPositively) {
  for (uint32_t i = 0; i < 4; i++) {
    Robot r(base +
            "B a <> m(1000) s(0.05 0.05 0.1 0) o(0) ;\nB b <> m(1000) s(0.05 0.05 0.1 0) o(0) ;\n"
            "B c <> m(1000) s(0.05 0.05 0.1 0) o(0) ;\n"
            "J base-a <t(0 0 -0.1)||t(0 0 -0.1)> ;\nJ a-b <t(0 0 -0.1)||t(0 0 -0.1)> j(3) ;\n"
            "J b-c <t(0 0 -0.1)||t(0 0 -0.1)> j(1) ;");
    dWorldSetGravity(r.world.world, 0, 0, 0);
    r.u(i) = 0.5;
    for (int k = 0; k < 5; k++) r.step();
    EXPECT_GT(r.q(i), 1e-4) << i;
    EXPECT_GT(r.qd(i), 1e-2) << i;
  }
}

// Hinge stops bound the engine angle, the negative of the joint angle:
// p(lo hi) keeps the joint angle in [-hi, -lo]; equal values mean no stops.
struct StopCase {
  std::string stops;
  double low, high;  // expected range of the joint angle
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.stops; }

class HingeStops : public testing::TestWithParam<StopCase> {};

TEST_P(HingeStops, ConfineTheJointAngle) {
  const StopCase& c = GetParam();
  Robot r(base +
          "B a <> m(1000) s(0.3 0.05 0.05 0) o(0) ;\n"
          "J base-a <t(0 0 -0.1) d(-90 0 1 0)||d(90 0 1 0) t(0.15 0 -0.05)> " +
          c.stops + " ;");
  // pushed against the upper stop, then against the lower one
  double low = 0, high = 0, settled[2];
  for (int phase = 0; phase < 2; phase++) {
    r.u(0) = phase == 0 ? 0.5 : -0.5;
    for (int k = 0; k < 300; k++) {
      r.step();
      low = std::min(low, r.q(0));
      high = std::max(high, r.q(0));
    }
    settled[phase] = r.q(0);
  }
  EXPECT_NEAR(settled[0], c.high, 0.005);
  EXPECT_NEAR(settled[1], c.low, 0.005);
  EXPECT_GT(low, c.low - 0.1);  // overshoot at the impact stays small
  EXPECT_LT(high, c.high + 0.1);
}

INSTANTIATE_TEST_SUITE_P(Cases, HingeStops,
                         testing::Values(StopCase{"p(0 1)", -1, 0}, StopCase{"p(-1 1)", -1, 1},
                                         StopCase{"p(-0.5 1.5)", -1.5, 0.5}));

TEST(PhysicsWorld, EqualStopsMeanNoStops) {
  Robot r(base +
          "B a <> m(1000) s(0.3 0.05 0.05 0) o(0) ;\n"
          "J base-a <t(0 0 -0.1) d(-90 0 1 0)||d(90 0 1 0) t(0.15 0 -0.05)> p(0.5 0.5) ;");
  r.u(0) = 0.5;
  double high = 0;
  for (int k = 0; k < 50; k++) {
    r.step();
    high = std::max(high, r.q(0));
  }
  EXPECT_GT(high, 1.5);
}

// Free bodies on the frictionless ground: a dropped sphere comes to rest with its centre
// at its radius; a box sliding on its face keeps its velocity.
struct GroundCase {
  std::string body;
  geo3d::Vector pos, vel;  // after 4 s
};

void PrintTo(const GroundCase& c, std::ostream* os) { *os << c.body.substr(0, c.body.find('<')); }

class OnTheGround : public testing::TestWithParam<GroundCase> {};

TEST_P(OnTheGround, FreeBodyEndsWhereExpected) {
  Robot r(GetParam().body);
  for (int k = 0; k < 400; k++) r.step();
  const geo3d::Frame& f = r.body(0).frame;
  EXPECT_LT(geo3d::length(f.pos - GetParam().pos), 2e-3);
  EXPECT_LT(geo3d::length(f.vel - GetParam().vel), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnTheGround,
    testing::Values(
        GroundCase{"B ball <t(0.3 -0.2 0.5)> m(500) s(0 0 0 0.1) o(1) ;", {0.3, -0.2, 0.1}, {0, 0, 0}},
        GroundCase{
            "B box <t(0 0 0.05) v(1 0.5 0)> m(500) s(0.2 0.2 0.1 0) o(0) ;", {4, 2, 0.05}, {1, 0.5, 0}}));

// Which pairs make contacts: the body list, and for each body whether it gets some.
struct ContactCase {
  std::string name;
  std::string records;
  std::vector<bool> touches;
};

void PrintTo(const ContactCase& c, std::ostream* os) { *os << c.name; }

class ContactFilter : public testing::TestWithParam<ContactCase> {};

TEST_P(ContactFilter, LetsOnlyUnjoinedPairsTouch) {
  const ContactCase& c = GetParam();
  Robot r(c.records);
  std::vector<int> counts = contactsPerBody(r);
  ASSERT_EQ(counts.size(), c.touches.size());
  for (size_t i = 0; i < counts.size(); i++)
    EXPECT_EQ(counts[i] > 0, c.touches[i]) << c.name << " body " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContactFilter,
    testing::Values(
        ContactCase{"free box on the ground", "B box <t(0 0 0.04)> m(1) s(0.2 0.2 0.1 0) o(0) ;", {true}},
        ContactCase{
            "welded box in the ground", "B box <t(0 0 0.04)> m(1) s(0.2 0.2 0.1 0) o(0) fix ;", {false}},
        ContactCase{"two welded boxes overlapping",
                    "B a <t(0 0 1)> m(1) s(0.2 0.2 0.2 0) o(0) fix ;\nB b <t(0.1 0 1)> m(1) s(0.2 0.2 0.2 0) "
                    "o(0) fix ;",
                    {false, false}},
        ContactCase{
            "welded and free box overlapping",
            "B a <t(0 0 1)> m(1) s(0.2 0.2 0.2 0) o(0) fix ;\nB b <t(0.1 0 1)> m(1) s(0.2 0.2 0.2 0) o(0) ;",
            {true, true}},
        ContactCase{"parent and child overlapping",
                    base + "B a <> m(1) s(0.2 0.2 0.2 0) o(0) ;\nJ base-a <||t(0.05 0 0)> ;",
                    {false, false}},
        ContactCase{"parent and child joined by a fixed joint",
                    base + "B a <> m(1) s(0.2 0.2 0.2 0) o(0) ;\nJ base-a <||t(0.05 0 0)> j(2) ;",
                    {false, false}},
        ContactCase{"two children of one parent overlapping",
                    base + "B a <> m(1) s(0.1 0.1 0.3 0) o(0) ;\nB b <> m(1) s(0.1 0.1 0.3 0) o(0) ;\n"
                           "J base-a <t(0 0 -0.3)||> ;\nJ base-b <t(0.05 0 -0.3)||> ;",
                    {false, true, true}}));

// The contact joints of a step are gone after it.
TEST(PhysicsWorld, ContactsLiveForOneStep) {
  Robot r("B box <t(0 0 0.04)> m(1) s(0.2 0.2 0.1 0) o(0) ;");
  r.step();
  EXPECT_EQ(contactCount(r.body(0).engineBody), 0);
  EXPECT_GT(contactsPerBody(r)[0], 0);
}

// A flat OBJ mesh of 11 x 11 vertices, 1 x 1 in the x-y plane, in a temporary directory.
struct GridMesh {
  QVTest::TempDir dir;
  std::string file = dir.file("grid.obj");

  GridMesh() {
    std::ofstream os(file);
    for (int i = 0; i <= 10; i++)
      for (int j = 0; j <= 10; j++) os << "v " << 0.1 * i << " " << 0.1 * j << " 0\n";
    for (int i = 0; i < 10; i++)
      for (int j = 0; j < 10; j++) {
        int a = 11 * i + j + 1, b = a + 11;
        os << "f " << a << " " << b << " " << b + 1 << "\nf " << a << " " << b + 1 << " " << a + 1 << "\n";
      }
  }

  // Body attributes of a mesh body of this file with the given centre of mass (mass given).
  std::string attributes(const std::string& center) const {
    return "m(1) s(0 0 0 0) o(3) f[" + file + "] w(1) X(" + center + ") I(0.1 0 0 0 0.1 0 0 0 0.1)";
  }
};

// A pair that touches in more than 100 points gets exactly 100 contact joints: the
// flat mesh (mass given, so it need not be closed) sunk into the ground.
TEST(PhysicsWorld, ContactsPerPairAreCapped) {
  GridMesh grid;
  Robot r("B grid <t(0 0 -0.01)> " + grid.attributes("0 0 0") + " ;");
  EXPECT_EQ(contactsPerBody(r)[0], PhysicsWorld::contactBufferSize);
}

// A mesh body whose engine body stands at its centre of mass keeps its frame through
// building and reading back, also as the child of a hinge.
TEST(PhysicsWorld, MeshBodyFrameSurvivesTheCentreOfMassOffset) {
  GridMesh grid;
  Robot r(base + "B plate <> " + grid.attributes("0.5 0.5 0") +
          " ;\n"
          "J base-plate <t(0 0 -0.1) d(30 0 0 1)|d(40 1 0 0)|t(0 0 -0.2)> ;");
  const double* p = dBodyGetPosition(r.body(1).engineBody);
  geo3d::Frame placed = r.body(1).frame, center = placed;
  center.translate(0.5, 0.5, 0);
  EXPECT_NEAR(p[0], center.pos.x, 1e-12);
  EXPECT_NEAR(p[1], center.pos.y, 1e-12);
  EXPECT_NEAR(p[2], center.pos.z, 1e-12);
  EXPECT_NEAR(r.q(0), 40 * pi / 180, 1e-9);
  EXPECT_NEAR(dJointGetHingeAngle(r.joint(0).engineJoint), -r.q(0), 1e-9);

  // swinging under gravity, the child-side joint origin of the frames is the engine's
  // anchor on the plate (the engine's constraint drift included)
  for (int k = 0; k < 50; k++) r.step();
  geo3d::Frame childSide = r.body(1).frame;
  childSide.appendInverse(r.joint(0).jointToChild);
  dVector3 anchor;
  dJointGetHingeAnchor2(r.joint(0).engineJoint, anchor);
  EXPECT_LT(geo3d::length(childSide.pos - geo3d::Vector(anchor[0], anchor[1], anchor[2])), 1e-9);
  EXPECT_NEAR(dJointGetHingeAngle(r.joint(0).engineJoint), -r.q(0), 1e-4);
  EXPECT_GT(std::fabs(r.q(0) - 40 * pi / 180), 0.1);
}

// Mass and geometry by shape kind (o truncated toward zero), sizes times the frame scale.
struct ShapeCase {
  std::string attributes;
  int kind;
  int geomClass;
  std::vector<double> sizes;  // box lengths, sphere radius, capsule radius and length
  double volume;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.attributes; }

class BodyShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(BodyShapes, GetTheirMassAndGeometry) {
  const ShapeCase& c = GetParam();
  Robot r("B b <t(0 0 2) " + c.attributes + " ;");
  DCBody& b = r.body(0);
  EXPECT_EQ(b.shapeKind, c.kind);
  dGeomID g = dBodyGetFirstGeom(b.engineBody);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(dGeomGetClass(g), c.geomClass);
  std::vector<double> sizes;
  if (c.geomClass == dBoxClass) {
    dVector3 l;
    dGeomBoxGetLengths(g, l);
    sizes = {l[0], l[1], l[2]};
  } else if (c.geomClass == dSphereClass) {
    sizes = {dGeomSphereGetRadius(g)};
  } else {
    dReal radius, length;
    dGeomCapsuleGetParams(g, &radius, &length);
    sizes = {radius, length};
  }
  ASSERT_EQ(sizes.size(), c.sizes.size());
  for (size_t i = 0; i < sizes.size(); i++) EXPECT_NEAR(sizes[i], c.sizes[i], 1e-12) << i;
  dMass mass;
  dBodyGetMass(b.engineBody, &mass);
  EXPECT_NEAR(mass.mass, 3 * c.volume, 1e-9 * c.volume);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BodyShapes,
    testing::Values(
        ShapeCase{"> m(3) s(0.1 0.2 0.3 0.05) o(0)", 0, dBoxClass, {0.1, 0.2, 0.3}, 0.006},
        ShapeCase{
            "> m(3) s(0.1 0.2 0.3 0.05) o(1)", 1, dSphereClass, {0.05}, 4.0 / 3.0 * pi * 0.05 * 0.05 * 0.05},
        ShapeCase{"> m(3) s(0.1 0.2 0.3 0.05) o(1.9)",
                  1,
                  dSphereClass,
                  {0.05},
                  4.0 / 3.0 * pi * 0.05 * 0.05 * 0.05},
        ShapeCase{"> m(3) s(0.1 0.2 0.3 0.05) o(-0.5)", 0, dBoxClass, {0.1, 0.2, 0.3}, 0.006},
        ShapeCase{"> m(3) s(0.1 0.2 0.3 0.05) o(7)", 7, dBoxClass, {0.1, 0.2, 0.3}, 0.006},
        ShapeCase{"> m(3) s(0.1 0.2 0.3 0.05) o(2)",
                  2,
                  dCapsuleClass,
                  {0.05, 0.3},
                  pi * 0.05 * 0.05 * 0.3 + 4.0 / 3.0 * pi * 0.05 * 0.05 * 0.05},
        ShapeCase{"> m(3) s(0.1 0.2 0.3 0.05)",
                  2,
                  dCapsuleClass,
                  {0.05, 0.3},
                  pi * 0.05 * 0.05 * 0.3 + 4.0 / 3.0 * pi * 0.05 * 0.05 * 0.05},
        ShapeCase{"s2> m(3) s(0.1 0.2 0.3 0.05) o(0)", 0, dBoxClass, {0.2, 0.4, 0.6}, 0.048}));

// Attributes copied into the body: sizes, colour with its default, weld flag.
TEST(PhysicsWorld, BodyAttributesAreCopied) {
  Robot r(
      "B a <t(0 0 1)> m(1) s(0.1 0.2 0.3 0.05) c(0.1 0.2 0.3) fix ;\nB b <t(1 0 1)> m(1) s(0 0 0.2 0.05) ;");
  const DCBody &a = r.body(0), &b = r.body(1);
  EXPECT_EQ(a.shapeSize(1), 0.2);
  EXPECT_EQ(a.color(2), 0.3);
  EXPECT_TRUE(a.isFixed);
  EXPECT_FALSE(b.isFixed);
  EXPECT_EQ(b.color(0), 0.9);
  EXPECT_EQ(b.color(1), 0.7);
  EXPECT_EQ(b.color(2), 0.1);
  EXPECT_EQ(dBodyGetData(a.engineBody), &a);

  // the welded body stays where it is, the free one falls
  for (int k = 0; k < 20; k++) r.step();
  EXPECT_NEAR(r.body(0).frame.pos.z, 1, 1e-6);
  EXPECT_LT(r.body(1).frame.pos.z, 0.95);
}

// Child frames follow the chain parent o parentToJoint o jointMotion o jointToChild;
// a child listed before its parent is placed from the parent's frame as read.
TEST(PhysicsWorld, BodiesArePlacedAlongTheirJoints) {
  Robot r(
      "B c <> m(1) s(0 0 0.1 0.01) ;\n"
      "B a <t(0 0 1) s2> m(1) s(0 0 0.1 0.01) fix ;\n"
      "B b <> m(1) s(0 0 0.1 0.01) ;\n"
      "J a-b <t(0.1 0 0)|d(90 0 0 1)|t(0.2 0 0)> ;\n"
      "J b-c <t(0.1 0 0)||> ;");
  const geo3d::Frame &b = r.body(2).frame, &c = r.body(0).frame;
  // b = a (scale 2) o t(0.1) o turn 90 about z o t(0.2): (1 0 1) + 2 (0.1 0 0) + 2 (0 0.2 0)
  EXPECT_NEAR(b.pos.x, 0.2, 1e-12);
  EXPECT_NEAR(b.pos.y, 0.4, 1e-12);
  EXPECT_NEAR(b.pos.z, 1, 1e-12);
  EXPECT_EQ(b.scale, 2);
  // c was placed from b's identity frame as read: t(0.1 0 0)
  EXPECT_NEAR(c.pos.x, 0.1, 1e-12);
  EXPECT_NEAR(c.pos.z, 0, 1e-12);
  // the scale doubles the capsule of b
  dReal radius, length;
  dGeomCapsuleGetParams(dBodyGetFirstGeom(r.body(2).engineBody), &radius, &length);
  EXPECT_NEAR(radius, 0.02, 1e-12);
  EXPECT_NEAR(length, 0.2, 1e-12);
}

// A hinge with m gets an angular motor about its axis with force limit 0; a fixed joint gets none.
TEST(PhysicsWorld, MotorsExistWithoutForce) {
  Robot r(base +
          "B a <> m(1) s(0 0 0.1 0.01) ;\nB b <> m(1) s(0 0 0.1 0.01) ;\n"
          "J base-a <t(0 0 -0.1) d(90 0 0 1)||t(0 0 -0.1)> m ;\nJ a-b <t(0 0 -0.1)||> j(2) m ;");
  dJointID motor = r.joint(0).engineMotor;
  ASSERT_NE(motor, nullptr);
  EXPECT_EQ(r.joint(1).engineMotor, nullptr);
  EXPECT_TRUE(r.joint(1).isWeld);
  EXPECT_EQ(dJointGetAMotorParam(motor, dParamFMax), 0);
  dVector3 axis;
  dJointGetAMotorAxis(motor, 0, axis);
  EXPECT_NEAR(axis[0], 0, 1e-12);
  EXPECT_NEAR(axis[1], 1, 1e-12);
  EXPECT_NEAR(axis[2], 0, 1e-12);
  EXPECT_NE(dJointGetFeedback(motor), nullptr);
}

TEST(PhysicsWorld, MissingMassOrShapeStops) {
  EXPECT_DEATH(build("B a <> s(0 0 0.1 0.01) ;"), "CHECK failed: need mass information - no default");
  EXPECT_DEATH(build("B a <> m(1) ;"), "CHECK failed: need shape information - no default");
}

TEST(PhysicsWorld, UnnormalizedBodyRotationStops) {
  EXPECT_DEATH(build("B a <q(2 0 0 0)> m(1) s(0 0 0.1 0.01) ;"),
               "CHECK failed: quaternion is not normalized!");
}

// Values the engine cannot take stop before the world is built, naming the body or joint.
struct NonsenseCase {
  std::string records;
  std::string message;
};

void PrintTo(const NonsenseCase& c, std::ostream* os) { *os << c.records.substr(c.records.rfind('\n') + 1); }

class NonsenseRobot : public testing::TestWithParam<NonsenseCase> {};

TEST_P(NonsenseRobot, StopsWithAMessageNamingIt) {
  // a mistake in the robot file the user named: status 2
  EXPECT_EXIT(build(GetParam().records), testing::ExitedWithCode(2),
              "HALT:.*\n --- " + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NonsenseRobot,
    testing::Values(
        NonsenseCase{"B a <> m(0) s(0 0 0.1 0.01) ;", "body `a': density m 0 must be positive"},
        NonsenseCase{"B a <> m(-2) s(0.1 0.1 0.1 0) o(0) ;", "body `a': density m -2 must be positive"},
        NonsenseCase{"B ball <> m(1) s(1 1 1 0) o(1) ;",
                     "body `ball': sphere radius s\\[3\\] 0 must be positive"},
        NonsenseCase{"B a <> m(1) s(1 1 1 -0.1) ;",
                     "body `a': capsule radius s\\[3\\] -0.1 must be positive"},
        NonsenseCase{"B a <> m(1) s(1 1 -1 0.1) ;",
                     "body `a': capsule length s\\[2\\] -1 must be zero or positive"},
        NonsenseCase{"B box <> m(1) s(0.1 0 0.1 0) o(0) ;",
                     "body `box': box size s\\[1\\] 0 must be positive"},
        NonsenseCase{"B a <s0> m(1) s(0 0 0.1 0.1) ;", "body `a': frame scale 0 must be positive"},
        NonsenseCase{"B a <s-1> m(1) s(0 0 0.1 0.1) ;", "body `a': frame scale -1 must be positive"},
        NonsenseCase{base + "B a <> m(1) s(0 0 0.1 0.1) ;\nJ base-a <s0||> ;",
                     "joint `base-a': parentToJoint scale 0 must be positive"},
        NonsenseCase{base + "B a <> m(1) s(0 0 0.1 0.1) ;\nJ base-a <|s0|> ;",
                     "joint `base-a': jointMotion scale 0 must be positive"},
        NonsenseCase{base + "B a <> m(1) s(0 0 0.1 0.1) ;\nJ base-a <||s0> ;",
                     "joint `base-a': jointToChild scale 0 must be positive"},
        NonsenseCase{base + "J base-base <||> ;", "joint `base-base' joins body `base' to itself"},
        // every frame within the engine's bounds, the placed child beyond them
        NonsenseCase{base + "B a <> m(1) s(0 0 0.1 0.1) ;\nJ base-a <s1e6 t(0 0 0.9)||t(0 0 0.9)> ;",
                     "body `a': placed frame translation \\(0 0 1.8e\\+06\\) lies beyond the "
                     "bound 1e\\+06 m"}));

// A capsule of length 0 (a sphere) is a valid body.
TEST(PhysicsWorld, CapsuleOfLengthZeroIsValid) {
  Robot r("B a <t(0 0 1)> m(1) s(0 0 0 0.1) ;");
  dMass mass;
  dBodyGetMass(r.body(0).engineBody, &mass);
  EXPECT_NEAR(mass.mass, 4.0 / 3.0 * pi * 0.001, 1e-12);
}

// Building again discards the previous engine objects.
TEST(PhysicsWorld, BuildingAgainStartsAFreshWorld) {
  Robot r("B ball <t(0 0 1)> m(1) s(0 0 0 0.1) o(1) ;");
  for (int k = 0; k < 10; k++) r.step();
  buildWorld(r.graph, r.world);
  EXPECT_EQ(dSpaceGetNumGeoms(r.world.space), 2);  // ground and ball
  updateFromEngine(r.graph);
  EXPECT_LT(r.body(0).frame.pos.z, 1);  // placed where the last update left it
}

// The default arm: a welded base, three hinges, no contacts at rest; gravity loads
// the two horizontal joints and not the vertical one.
TEST(PhysicsWorld, DefaultArm) {
  ASSERT_NE(std::getenv("QV_SOURCE_DIR"), nullptr);
  std::ifstream is(QVTest::sourcePath("examples/arm3/arm3"));
  ASSERT_TRUE(is.good());
  Robot r(is);
  ASSERT_EQ(r.q.N(), 3u);
  EXPECT_EQ(r.graph.nodeCount, 4u);
  EXPECT_TRUE(r.body(0).isFixed);
  for (uint32_t i = 0; i < 3; i++) EXPECT_NEAR(r.q(i), 0, 1e-12);

  // the arm spans about a metre around (0.15, 0, 0.5), above the base top
  for (uint32_t i = 1; i < 4; i++) {
    const geo3d::Vector& p = r.body(i).frame.pos;
    EXPECT_LT(std::fabs(p.x - 0.15), 0.5);
    EXPECT_LT(std::fabs(p.z - 0.5), 0.5);
    EXPECT_GT(p.z, 0.5);
  }

  // one step under gravity alone
  EXPECT_EQ(contactsPerBody(r), std::vector<int>(4, 0));
  r.step(0.01);
  EXPECT_NEAR(r.qd(0), 0, 1e-9);
  EXPECT_LT(r.qd(1), -0.05);  // positive angles lift the arm: gravity lowers it
  EXPECT_GT(std::fabs(r.qd(2)), 0.05);
}
