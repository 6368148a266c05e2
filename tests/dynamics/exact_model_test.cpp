// The exact inverse dynamics: against the closed form of a double pendulum, and against
// the program's own physics on the example robots and on every joint type.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/physics_world.h"
#include "src/dynamics/exact_model.h"
#include "double_pendulum.h"
#include "robot_fixture.h"
#include "test_support.h"

namespace {

using QVTest::built;
using QVTest::doublePendulum;
using QVTest::g;
using QVTest::pi;
using QVTest::Pendulum;

// A robot of the physics tests with its exact model.
struct Robot : QVTest::Robot {
  std::unique_ptr<QV::ExactModel> exact;
  explicit Robot(std::istream& is) : QVTest::Robot(is), exact(new QV::ExactModel(graph, world.world)) {}
};


// The closed form of the pendulum as built.
void closedForm(const double* q, const double* qd, const double* qdd, double* tau) {
  QVTest::closedForm(built(), q, qd, qdd, tau);
}

}  // namespace

// tau, M, g and c of the double pendulum equal the closed form to 1e-9 relative.
TEST(ExactModel, DoublePendulumEqualsItsClosedForm) {
  std::istringstream is(doublePendulum);
  Robot p(is);
  ASSERT_EQ(p.exact->dofCount(), 2u);
  const std::vector<std::vector<double>> states = {
      {0, 0, 0, 0, 0, 0}, {0.3, -0.7, 1.2, 0.4, -2.0, 3.0}, {2.5, 1.1, -0.9, 2.2, 0.5, -1.5},
      {-1.0, 3.0, 0, 0, 1, 0}};
  for (const std::vector<double>& s : states) {
    double q[2] = {s[0], s[1]}, qd[2] = {s[2], s[3]}, qdd[2] = {s[4], s[5]};
    double expected[2], tau[2];
    closedForm(q, qd, qdd, expected);
    p.exact->inverseDynamics(q, qd, qdd, tau);
    for (int i = 0; i < 2; i++) EXPECT_NEAR(tau[i], expected[i], 1e-9 * (1 + std::fabs(expected[i])));

    // M from the closed form's acceleration terms, g and c from its other terms
    QV::Array<double> M;
    p.exact->massMatrix(q, M);
    double zero[2] = {0, 0}, gravity[2], coriolis[2], expectedG[2], expectedC[2];
    for (int k = 0; k < 2; k++) {
      double e[2] = {k == 0 ? 1.0 : 0.0, k == 1 ? 1.0 : 0.0}, column[2], g0[2];
      closedForm(q, zero, e, column);
      closedForm(q, zero, zero, g0);
      for (int i = 0; i < 2; i++) EXPECT_NEAR(M(i, k), column[i] - g0[i], 1e-12);
    }
    closedForm(q, zero, zero, expectedG);
    closedForm(q, qd, zero, expectedC);
    p.exact->gravity(q, gravity);
    p.exact->coriolis(q, qd, coriolis);
    for (int i = 0; i < 2; i++) {
      EXPECT_NEAR(gravity[i], expectedG[i], 1e-9 * (1 + std::fabs(expectedG[i])));
      EXPECT_NEAR(coriolis[i], expectedC[i] - expectedG[i], 1e-9 * (1 + std::fabs(expectedC[i])));
    }
  }
}

// A robot moved by the program's physics along sine waves (computed-torque control with the
// model, so that no joint meets a stop or the ground): the torque
// applied at each step equals the exact model's torque at the state before the step and
// the finite-difference acceleration of the step, to the step's discretisation.
struct PhysicsCase {
  std::string name;   // a label
  std::string file;   // a file of the project's sources, or "" for text
  std::string text;   // the robot text when file is ""
  double tolerance;   // relative RMS error allowed on every joint
};

void PrintTo(const PhysicsCase& c, std::ostream* os) { *os << c.name; }

class ExactModelPhysics : public testing::TestWithParam<PhysicsCase> {};

TEST_P(ExactModelPhysics, AppliedTorquesAreTheInverseDynamics) {
  const PhysicsCase& c = GetParam();
  std::string folder = QVTest::sourcePath(c.file.substr(0, c.file.rfind('/')));
  char previous[4096];
  ASSERT_TRUE(getcwd(previous, sizeof previous));
  std::unique_ptr<Robot> robot;
  if (c.file.empty()) {
    std::istringstream is(c.text);
    robot.reset(new Robot(is));
  } else {
    ASSERT_EQ(chdir(folder.c_str()), 0);  // mesh files stand beside the robot file
    std::ifstream is(QVTest::sourcePath(c.file));
    robot.reset(new Robot(is));
    ASSERT_EQ(chdir(previous), 0);
  }
  Robot& r = *robot;
  uint32_t n = r.q.N();
  const double dt = 0.001;
  std::vector<double> q0 = std::vector<double>(r.q.elements, r.q.elements + n);
  std::vector<double> error(n, 0), energy(n, 0), tau(n), q(n), qd(n), qdd(n), ff(n), qddDesired(n);
  for (int k = 0; k < 1000; k++) {
    for (uint32_t i = 0; i < n; i++) {
      double w = 2 * pi * (0.7 + 0.3 * i), t = k * dt;
      double desired = q0[i] + 0.3 * std::sin(w * t + i), desiredRate = 0.3 * w * std::cos(w * t + i);
      qddDesired[i] = -0.3 * w * w * std::sin(w * t + i);
      q[i] = r.q(i);
      qd[i] = r.qd(i);
      qddDesired[i] += 400 * (desired - r.q(i)) + 40 * (desiredRate - r.qd(i));
    }
    r.exact->inverseDynamics(q.data(), qd.data(), qddDesired.data(), ff.data());
    for (uint32_t i = 0; i < n; i++) r.u(i) = ff[i];
    std::vector<double> applied(r.u.elements, r.u.elements + n);
    r.step(dt);
    for (uint32_t i = 0; i < n; i++) qdd[i] = (r.qd(i) - qd[i]) / dt;
    r.exact->inverseDynamics(q.data(), qd.data(), qdd.data(), tau.data());
    for (uint32_t i = 0; i < n; i++) {
      error[i] += (tau[i] - applied[i]) * (tau[i] - applied[i]);
      energy[i] += applied[i] * applied[i];
    }
  }
  for (uint32_t i = 0; i < n; i++)
    EXPECT_LT(std::sqrt(error[i] / energy[i]), c.tolerance) << "joint " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Robots, ExactModelPhysics,
    testing::Values(
        PhysicsCase{"arm3", "examples/arm3/arm3", "", 0.005},
        PhysicsCase{"arm7", "examples/arm7/arm7", "", 0.005},
        PhysicsCase{"mesh_arm_with_fixed_joint", "examples/mesh/mesharm", "", 0.005},
        PhysicsCase{"universal", "",
                    "<DCGraph>\n"
                    "B base <t(0 0 1)> m(1) s(0.1 0.1 0.1 0) o(0) fix ;\n"
                    "B arm <> m(1000) s(0.05 0.05 0.3 0) o(0) ;\n"
                    "J base-arm <d(30 0 0 1)|d(10 1 0 0)|t(0.02 0 -0.2)> j(1) ;\n"
                    "</DCGraph>\n",
                    0.005},
        PhysicsCase{"slider", "",
                    "<DCGraph>\n"
                    "B base <t(0 0 1)> m(1) s(0.1 0.1 0.1 0) o(0) fix ;\n"
                    "B arm <> m(1000) s(0.05 0.05 0.3 0) o(0) ;\n"
                    "B tip <> m(1000) s(0 0 0.1 0.03) ;\n"
                    "J base-arm <d(20 0 1 0)||t(0 0 -0.2)> ;\n"
                    "J arm-tip <t(0 0 -0.15) d(90 0 1 0)|t(0.05 0 0)|d(-90 0 1 0) t(0 0 -0.05)> j(3) ;\n"
                    "</DCGraph>\n",
                    0.005}),
    [](const testing::TestParamInfo<PhysicsCase>& info) { return info.param.name; });
