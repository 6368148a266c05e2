// The double pendulum of the exact model's tests: its description, its parameters and its
// inverse dynamics in closed form.
#pragma once

#include <cmath>

namespace QVTest {

const double pi = 3.14159265358979323846, g = 9.81;

// Two sphere bobs on hinges about x, the first 0.5 below the welded base, the second 0.4 below
// the first; the bodies' z axes point up.
inline const char* doublePendulum =
    "<DCGraph>\n"
    "B base <t(0 0 2)> m(1) s(0.1 0.1 0.1 0) o(0) fix ;\n"
    "B bob1 <> m(2000) s(0 0 0 0.05) o(1) ;\n"
    "B bob2 <> m(2000) s(0 0 0 0.04) o(1) ;\n"
    "J base-bob1 <||t(0 0 -0.5)> ;\n"
    "J bob1-bob2 <||t(0 0 -0.4)> ;\n"
    "</DCGraph>\n";

// The pendulum's parameters: masses, inertias about x through the centres of mass, the
// distance between the joints l1, and each centre of mass's distance below its joint.
struct Pendulum {
  double m1, m2, I1, I2, l1, c1, c2;
};

// The pendulum of the description above.
inline Pendulum built() {
  double density = 2000, r1 = 0.05, r2 = 0.04;
  double m1 = density * 4.0 / 3.0 * pi * r1 * r1 * r1, m2 = density * 4.0 / 3.0 * pi * r2 * r2 * r2;
  return {m1, m2, 0.4 * m1 * r1 * r1, 0.4 * m2 * r2 * r2, 0.5, 0.5, 0.4};
}

// The closed form in relative joint angles with centres of mass c1, c2 below the joints:
//   M11 = I1 + I2 + m1 c1^2 + m2 (l1^2 + c2^2 + 2 l1 c2 cos q2),  M12 = I2 + m2 (c2^2 + l1 c2 cos q2),
//   M22 = I2 + m2 c2^2,  h = m2 l1 c2 sin q2,  c = (-h (2 qd1 qd2 + qd2^2), h qd1^2),
//   g = ((m1 c1 + m2 l1) g sin q1 + m2 g c2 sin(q1 + q2), m2 g c2 sin(q1 + q2)).
inline void closedForm(const Pendulum& p, const double* q, const double* qd, const double* qdd, double* tau) {
  double cq = std::cos(q[1]), h = p.m2 * p.l1 * p.c2 * std::sin(q[1]);
  double M11 = p.I1 + p.I2 + p.m1 * p.c1 * p.c1 + p.m2 * (p.l1 * p.l1 + p.c2 * p.c2 + 2 * p.l1 * p.c2 * cq);
  double M12 = p.I2 + p.m2 * (p.c2 * p.c2 + p.l1 * p.c2 * cq), M22 = p.I2 + p.m2 * p.c2 * p.c2;
  double s12 = std::sin(q[0] + q[1]);
  tau[0] = M11 * qdd[0] + M12 * qdd[1] - h * (2 * qd[0] * qd[1] + qd[1] * qd[1]) +
           (p.m1 * p.c1 + p.m2 * p.l1) * g * std::sin(q[0]) + p.m2 * g * p.c2 * s12;
  tau[1] = M12 * qdd[0] + M22 * qdd[1] + h * qd[0] * qd[0] + p.m2 * g * p.c2 * s12;
}

}  // namespace QVTest
