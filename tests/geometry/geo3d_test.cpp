/*
 * Checks vectors, quaternions and frames against geometry obtained another way: numbers worked out
 * by hand, point and velocity maps written out in helpers, and operations that must undo one
 * another. Random inputs come from a generator with a fixed seed, built anew in the tests that use
 * it, so no state passes from one test to the next. The frame tests rely on quaternion rotation
 * and the vector cross product, so an error there shows up in them too. Frame text is first
 * compared with literal strings, then written and read back. Calls that must end the program run
 * as death tests.
 */
#include "geometry/geo3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include "array/array_text.h"

using geo3d::Frame;
using geo3d::Quaternion;
using geo3d::Vector;

namespace {

const double pi = 3.14159265358979323846;

// Random vectors, unit quaternions and frames from a fixed seed.
struct Random {
  std::mt19937 engine{12345};
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(engine); }
  Vector vector() { return Vector(uniform(-2, 2), uniform(-2, 2), uniform(-2, 2)); }
  // Four independent normal draws have no preferred direction in four dimensions, so after
  // normalizing all rotations are equally likely. C++ leaves the order in which the arguments are
  // drawn open, so tests must not count on particular values.
  Quaternion rotation() {
    std::normal_distribution<double> n;
    Quaternion q(n(engine), n(engine), n(engine), n(engine));
    q.normalize();
    return q;
  }
  Frame frame() {
    Frame f;
    f.pos = vector();
    f.vel = vector();
    f.angvel = vector();
    f.rot = rotation();
    // The scale stays between 0.5 and 2, well away from zero, so that taking a frame off again is
    // well conditioned.
    f.scale = uniform(0.5, 2);
    return f;
  }
};

// a and b agree component by component within tol.
void expectNear(const Vector& a, const Vector& b, double tol = 1e-12) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// q and r are the same rotation: equal up to the sign of all four components.
void expectSameRotation(const Quaternion& q, const Quaternion& r, double tol = 1e-12) {
  // A negative dot product means that the two lie on opposite sides, so r is negated before
  // comparing. With q = (1 0 0 0) and r = (-1 0 0 0) the product is -1, s is -1, and 1 is compared
  // with 1.
  double s = q.w * r.w + q.x * r.x + q.y * r.y + q.z * r.z < 0 ? -1 : 1;
  EXPECT_NEAR(q.w, s * r.w, tol);
  EXPECT_NEAR(q.x, s * r.x, tol);
  EXPECT_NEAR(q.y, s * r.y, tol);
  EXPECT_NEAR(q.z, s * r.z, tol);
}

// a and b agree in every field, the rotation up to sign.
void expectSameFrame(const Frame& a, const Frame& b, double tol = 1e-12) {
  expectNear(a.pos, b.pos, tol);
  expectNear(a.vel, b.vel, tol);
  expectNear(a.angvel, b.angvel, tol);
  expectSameRotation(a.rot, b.rot, tol);
  EXPECT_NEAR(a.scale, b.scale, tol);
}

// Parent coordinates of the local point x: pos + R (scale x).
Vector pointOf(const Frame& f, const Vector& x) { return f.pos + f.rot.apply(f.scale * x); }

// Velocity of the local point x fixed in the frame: vel + angvel x (p - pos).
Vector velocityOf(const Frame& f, const Vector& x) {
  // Subtracting pos leaves the lever arm R (scale x) in parent coordinates, the same coordinates
  // as vel and angvel.
  return f.vel + cross(f.angvel, pointOf(f, x) - f.pos);
}

// The text form of value.
template <class T>
std::string text(const T& value) {
  std::ostringstream s;
  s << value;
  return s.str();
}

// Reads a frame text and returns it with what is left in the input.
Frame readFrame(const std::string& t, std::string* rest = nullptr) {
  std::istringstream s(t);
  Frame f;
  s >> f;
  // The stream buffer iterator takes raw characters, so white space left behind by the reader is
  // part of the rest.
  if (rest) *rest = std::string(std::istreambuf_iterator<char>(s), {});
  return f;
}

}  // namespace

//---------------------------------- Vector -------------------------------------------------------

TEST(Vector, ComponentsAndRange) {
  Vector v(1, 2, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(v.component(i), i + 1);
  v.component(1) = 7;
  EXPECT_EQ(v.y, 7);
  const Vector& c = v;
  // Comparing addresses shows that the const access refers to the member itself and not to a copy.
  EXPECT_EQ(&c.component(2), &v.z);
  for (int i : {-1, 3, 1000})
    EXPECT_DEATH(v.component(i), "CHECK failed: geo3d::Vector access - out of range");
}

TEST(Vector, Arithmetic) {
  Vector a(1, 2, 3), b(-4, 5, 0.5);
  // These inputs and results are exact in binary, which is why equality and a tolerance of 0 work
  // here. The cross product below is (-14, -12.5, 13).
  EXPECT_EQ(dot(a, b), -4 + 10 + 1.5);
  expectNear(cross(a, b), Vector(2 * 0.5 - 3 * 5, 3 * -4 - 1 * 0.5, 1 * 5 - 2 * -4), 0);
  expectNear(a - b, Vector(5, -3, 2.5), 0);
  expectNear(-a, Vector(-1, -2, -3), 0);
  expectNear(2 * a, Vector(2, 4, 6), 0);
  Vector c = a;
  c += b;
  expectNear(c, Vector(-3, 7, 3.5), 0);
  c -= b;
  expectNear(c, a, 0);
  c *= -0.5;
  expectNear(c, Vector(-0.5, -1, -1.5), 0);
  EXPECT_EQ(Vector(3, 4, 12).length(), 13);
  EXPECT_EQ(length(Vector(3, 4, 12)), 13);
  Vector n(3, 4, 12);
  n.normalize();
  expectNear(n, Vector(3. / 13, 4. / 13, 12. / 13), 1e-15);
  EXPECT_TRUE(Vector().isZero());
  // The square of 1e-300 underflows to 0, so a test on the squared length would wrongly call this
  // vector zero.
  EXPECT_FALSE(Vector(0, 1e-300, 0).isZero());
  n.set(0, 0, 0);
  n.normalize();  // no guard: non-finite components
  EXPECT_TRUE(std::isnan(n.x));
}

TEST(Vector, Text) {
  EXPECT_EQ(text(Vector(1, -2.5, 3e-7)), "(1 -2.5 3e-07)");
}

//---------------------------------- Quaternion ---------------------------------------------------

TEST(Quaternion, NullAxisGivesIdentity) {
  // Axes as short as 3e-8 count as null. The NaN row matters because comparisons with NaN are
  // false, so a plain "shorter than the limit" test would let it through.
  const double axes[][3] = {{0, 0, 0}, {1e-8, 0, 0}, {0, 3e-8, 0}, {NAN, 0, 0}};
  for (auto& a : axes)
    for (double angle : {0.0, 1.0, -7.0}) {
      // Starting from a quaternion that is not the identity proves that the identity is written,
      // not left over.
      Quaternion q(0.1, 0.2, 0.3, 0.4);
      q.setAngleAxis(angle, a[0], a[1], a[2]);
      EXPECT_EQ(q.w, 1);
      EXPECT_EQ(q.x, 0);
      EXPECT_EQ(q.y, 0);
      EXPECT_EQ(q.z, 0);
    }
}

TEST(Quaternion, AngleAxis) {
  Quaternion q, r;
  q.setDegAxis(90, 0, 0, 1);
  // A quaternion holds half the angle: for 90 degrees about z, w and z are the cosine and sine of
  // 45 degrees, about 0.7071.
  EXPECT_NEAR(q.w, std::cos(pi / 4), 1e-15);
  EXPECT_NEAR(q.z, std::sin(pi / 4), 1e-15);
  EXPECT_EQ(q.x, 0);
  expectNear(q.apply(Vector(1, 0, 0)), Vector(0, 1, 0), 1e-15);
  // the axis need not be unit length
  q.setAngleAxis(0.7, 0, 3, 4);
  r.setAngleAxis(0.7, Vector(0, 0.6, 0.8));
  expectSameRotation(q, r, 1e-15);
  // The comparison above accepts either sign, so the sign of w is checked by itself; here it is
  // cos 0.35.
  EXPECT_GT(q.w, 0);
}

TEST(Quaternion, ProductComposesRotations) {
  Random rnd;
  for (int i = 0; i < 50; i++) {
    Quaternion a = rnd.rotation(), b = rnd.rotation();
    Vector v = rnd.vector();
    // product(a, b) applies b first, then a
    expectNear(product(a, b).apply(v), a.apply(b.apply(v)));
    // timesInverse(a, b) is a b^-1 with all signs flipped
    Quaternion c = timesInverse(a, b);
    // The flipped signs do not matter to apply, since rotating a vector uses products of two
    // components. Undoing b and then applying a leaves a's rotation of v.
    expectNear(c.apply(b.apply(v)), a.apply(v));
    // For a unit quaternion the inverse is the conjugate, so negating x, y and z of b is enough.
    Quaternion literal = product(a, Quaternion(b.w, -b.x, -b.y, -b.z));
    EXPECT_EQ(c.w, -literal.w);
    EXPECT_EQ(c.z, -literal.z);
    // apply and applyInverse undo each other; the matrix is orthonormal
    expectNear(a.applyInverse(a.apply(v)), v);
    // The matrix is stored row by row. The loops take dot products of rows r and s, which must be
    // 1 for a row with itself and 0 otherwise.
    double m[9];
    a.toMatrix(m);
    for (int r = 0; r < 3; r++)
      for (int s = 0; s < 3; s++)
        EXPECT_NEAR(m[3 * r] * m[3 * s] + m[3 * r + 1] * m[3 * s + 1] + m[3 * r + 2] * m[3 * s + 2],
                    r == s, 1e-14);
  }
  Quaternion a = Random().rotation();
  Quaternion self = timesInverse(a, a);
  // A rotation times its own inverse is the identity, which with flipped signs has w = -1.
  EXPECT_NEAR(self.w, -1, 1e-15);
}

TEST(Quaternion, MatrixFormula) {
  // The half angle is 60 degrees, so w = 0.5, and sin 60 / sqrt 3 = 0.5 is the size of the other
  // three components.
  Quaternion q(0.5, 0.5, -0.5, 0.5);  // 120 degrees about (1, -1, 1)
  double m[9];
  q.toMatrix(m);
  // Applied to (1, 2, 3), the rows pick -2, -3 and 1, the vector expected from apply below.
  const double expected[9] = {0, -1, 0, 0, 0, -1, 1, 0, 0};
  for (int i = 0; i < 9; i++) EXPECT_NEAR(m[i], expected[i], 1e-15) << i;
  expectNear(q.apply(Vector(1, 2, 3)), Vector(-2, -3, 1), 1e-15);
  expectNear(q.applyInverse(Vector(-2, -3, 1)), Vector(1, 2, 3), 1e-15);
}

TEST(Quaternion, FromTo) {
  Random rnd;
  for (int i = 0; i < 50; i++) {
    Vector a = rnd.vector(), b = rnd.vector();
    Quaternion q;
    q.setFromTo(a, b);
    // The inputs differ in length and a rotation keeps length, so just their directions can be
    // compared.
    Vector ua = (1 / a.length()) * a, ub = (1 / b.length()) * b;
    expectNear(q.apply(ua), ub, 1e-12);
  }
  // parallel and opposite directions leave the quaternion unchanged
  const Vector pairs[][2] = {{{1, 2, 3}, {2, 4, 6}}, {{1, 0, 0}, {-1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}};
  // The cross product is zero in all three pairs, so it gives no rotation axis. The odd starting
  // values show that nothing was written.
  for (auto& p : pairs) {
    Quaternion q(0.1, 0.2, 0.3, 0.4);
    q.setFromTo(p[0], p[1]);
    EXPECT_EQ(q.w, 0.1);
    EXPECT_EQ(q.z, 0.4);
  }
}

TEST(Quaternion, FromToNearlyParallelStaysFinite) {
  // a pair whose cosine rounds above 1 while its cross product is not zero
  Vector a(0.1, 0.2, 0.3), b(0.1 + 1e-17, 0.2, 0.3);
  double c = dot(a, b) / (a.length() * b.length());
  // An arccosine of a cosine above 1 is NaN, while the nonzero cross product keeps the pair from
  // being treated as parallel.
  bool found = c > 1 && !cross(a, b).isZero();
  // Whether the cosine rounds above 1 depends on the exact digits, so many pairs are tried, their
  // z values one representable step apart.
  for (int i = 1; !found && i < 100000; i++) {
    a.set(0.1 * i, 0.3, 0.7);
    b.set(0.1 * i, 0.3, std::nextafter(0.7, 1.0));
    c = dot(a, b) / (a.length() * b.length());
    found = c > 1 && !cross(a, b).isZero();
  }
  // Without this check the test could pass without having met the case it is about.
  ASSERT_TRUE(found);
  Quaternion q;
  q.setFromTo(a, b);
  EXPECT_TRUE(std::isfinite(q.w) && std::isfinite(q.x));
  EXPECT_TRUE(q.isNormalized());
}

TEST(Quaternion, NormalizeAndCheck) {
  Quaternion q(2, 0, 0, 0);
  EXPECT_FALSE(q.isNormalized());
  // The length is sqrt(1 + 4 + 4 + 16) = 5, giving 0.2 for w and 0.8 for z.
  q = Quaternion(1, 2, 2, 4);
  q.normalize();
  EXPECT_NEAR(q.w, 0.2, 1e-15);
  EXPECT_NEAR(q.z, 0.8, 1e-15);
  EXPECT_TRUE(q.isNormalized());
  // These two bracket the tolerance: a squared length of about 1 + 8e-7 passes and one of about 1
  // + 1.2e-6 does not.
  EXPECT_TRUE(Quaternion(1 + 4e-7, 0, 0, 0).isNormalized());
  EXPECT_FALSE(Quaternion(1 + 6e-7, 0, 0, 0).isNormalized());
}

TEST(Quaternion, ToAngleAxis) {
  double angle;
  Vector axis;
  // With no vector part there is no axis, whatever w is. Taking w = 0.5 at face value would give
  // 120 degrees instead of 0.
  for (Quaternion q : {Quaternion(), Quaternion(-1, 0, 0, 0), Quaternion(0.5, 0, 0, 0)}) {
    axis.set(5, 5, 5);
    q.toAngleAxis(angle, axis);
    EXPECT_EQ(angle, 0);
    expectNear(axis, Vector(0, 0, 1), 0);
  }
  Random rnd;
  for (int i = 0; i < 50; i++) {
    // Near 0 and 2 pi the vector part shrinks to nothing and the axis loses its digits, so the
    // angle keeps 0.01 away from both.
    double a = rnd.uniform(0.01, 2 * pi - 0.01);
    Vector n = rnd.vector();
    n.normalize();
    Quaternion q;
    q.setAngleAxis(a, n);
    q.toAngleAxis(angle, axis);
    EXPECT_NEAR(angle, a, 1e-9);
    expectNear(axis, n, 1e-9);
    // the negated quaternion: 2 pi minus the angle about the opposite axis
    Quaternion(-q.w, -q.x, -q.y, -q.z).toAngleAxis(angle, axis);
    EXPECT_NEAR(angle, 2 * pi - a, 1e-9);
    expectNear(axis, -n, 1e-9);
  }
}

TEST(Quaternion, Text) {
  EXPECT_EQ(text(Quaternion(1, 0, -0.5, 2)), "(1 0 -0.5 2)");
}

//---------------------------------- Frame algebra ------------------------------------------------

TEST(Frame, IdentityAndReset) {
  Frame f = Random().frame();
  f.reset();
  expectSameFrame(f, Frame(), 0);
  // The frame comparison would also accept w = -1, so the sign is pinned here.
  EXPECT_EQ(f.rot.w, 1);
  EXPECT_EQ(f.scale, 1);
}

TEST(Frame, AppendComposesPointsAndVelocities) {
  Random rnd;
  for (int i = 0; i < 50; i++) {
    Frame a = rnd.frame(), b = rnd.frame(), c = a;
    c.append(b);
    Vector x = rnd.vector();
    // the composite maps a point as a after b
    expectNear(pointOf(c, x), pointOf(a, pointOf(b, x)));
    // and gives the point the velocity of b's motion carried by a's motion
    Vector inA = pointOf(b, x);
    // Seen from the parent, a point moving inside a has a's own velocity at that place plus its
    // velocity within a, scaled and turned by a.
    Vector expected = velocityOf(a, inA) + a.rot.apply(a.scale * velocityOf(b, x));
    expectNear(velocityOf(c, x), expected);
    EXPECT_NEAR(c.scale, a.scale * b.scale, 1e-15);
  }
}

TEST(Frame, AppendInverseRestores) {
  Random rnd;
  for (int i = 0; i < 50; i++) {
    Frame a = rnd.frame(), f = rnd.frame(), c = a;
    c.append(f);
    c.appendInverse(f);
    expectSameFrame(c, a);
  }
  // a frame appended to itself and taken off again
  Frame a = rnd.frame(), c = a;
  // The argument is the object being changed, so append must not read a field of it after
  // overwriting that field. The untouched copy a then takes the motion off again.
  c.append(c);
  c.appendInverse(a);
  expectSameFrame(c, a);
}

TEST(Frame, SetRelative) {
  Random rnd;
  for (int i = 0; i < 50; i++) {
    Frame a = rnd.frame(), b = rnd.frame(), r, c = a;
    // The relative frame r is the one that, appended to a, gives b.
    r.setRelative(a, b);
    c.append(r);
    expectSameFrame(c, b);
  }
  // the result may be one of the arguments
  Frame a = rnd.frame(), b = rnd.frame(), r, s = a;
  r.setRelative(a, b);
  // A tolerance of 0 is possible because sharing the object must not alter the arithmetic at all.
  s.setRelative(s, b);
  expectSameFrame(s, r, 0);
}

TEST(Frame, SingleOperations) {
  Frame f;
  f.rotate(Quaternion(std::cos(pi / 4), 0, 0, std::sin(pi / 4)));  // 90 degrees about z
  f.multiplyScale(2);
  f.addAngularVelocity(1, 0, 0);  // turned, not scaled
  expectNear(f.angvel, Vector(0, 1, 0), 1e-15);
  // The step becomes (0, 2, 0), parallel to the angular velocity (0, 1, 0), so the cross product
  // adds no velocity.
  f.translate(1, 0, 0);  // turned and scaled; vel += angvel x t
  expectNear(f.pos, Vector(0, 2, 0), 1e-15);
  expectNear(f.vel, Vector(0, 0, 0), 1e-15);
  f.addVelocity(0, 0, 1);
  expectNear(f.vel, Vector(0, 0, 2), 1e-15);
  f.addAngularVelocity(0, 0, 3);
  f.translate(0, 0, 1);  // t = (0, 0, 2), angvel = (0, 1, 3)
  // The cross product is (2, 0, 0), so the velocity ends as (2, 0, 2).
  expectNear(f.vel, Vector(0, 0, 2) + cross(Vector(0, 1, 3), Vector(0, 0, 2)), 1e-15);
  EXPECT_EQ(f.scale, 2);
}

//---------------------------------- Frame text ---------------------------------------------------

TEST(FrameText, Operations) {
  const double h = std::sqrt(0.5);
  // Operations apply from left to right, each in the frame built so far, so "s2 t(1 0 0)" moves by
  // 2 and "t(1 0 0) s2" by 1. In the row with s2, v, w and t, v gives (2, 0, 0), the step is (2,
  // 0, 0), and (0, 0, 1) x (2, 0, 0) adds (0, 2, 0), hence (2, 2, 0).
  struct Case {
    const char* text;
    Vector pos, vel, angvel;
    Quaternion rot;
    double scale;
  } cases[] = {
      {";", {}, {}, {}, {}, 1},
      {"s2 t(1 0 0);", {2, 0, 0}, {}, {}, {}, 2},
      {"t(1 0 0) s2;", {1, 0, 0}, {}, {}, {}, 2},
      {"d(90 0 0 1);", {}, {}, {}, {h, 0, 0, h}, 1},
      {"r(1.5707963267948966 0 0 1);", {}, {}, {}, {h, 0, 0, h}, 1},
      {"q(2 0 0 0);", {}, {}, {}, {2, 0, 0, 0}, 1},
      {"t(0 0 1) d(90 1 0 0) t(0 0 1);", {0, -1, 1}, {}, {}, {h, h, 0, 0}, 1},
      {"d(90 0 0 1) v(1 0 0) w(1 0 0);", {}, {0, 1, 0}, {0, 1, 0}, {h, 0, 0, h}, 1},
      {"s2 v(1 0 0) w(0 0 1) t(1 0 0);", {2, 0, 0}, {2, 2, 0}, {0, 0, 1}, {}, 2},
      {"\n\tt ( 1 2 3 ) , t(1 1 1) ;", {2, 3, 4}, {}, {}, {}, 1},
      {"t(1e-3 -2.5E2 +3);", {1e-3, -250, 3}, {}, {}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Frame f = readFrame(c.text);
    expectNear(f.pos, c.pos, 1e-15);
    expectNear(f.vel, c.vel, 1e-15);
    expectNear(f.angvel, c.angvel, 1e-15);
    // Components are compared directly, sign included; q(2 0 0 0) must also keep its length of 2.
    EXPECT_NEAR(f.rot.w, c.rot.w, 1e-15);
    EXPECT_NEAR(f.rot.x, c.rot.x, 1e-15);
    EXPECT_NEAR(f.rot.y, c.rot.y, 1e-15);
    EXPECT_NEAR(f.rot.z, c.rot.z, 1e-15);
    EXPECT_EQ(f.scale, c.scale);
  }
}

TEST(FrameText, Ending) {
  // ";" is consumed, any other character ends the frame and stays in the input
  const char* cases[][2] = {{"t(1 2 3)|x", "|x"}, {"t(1 2 3);|x", "|x"}, {"t(1 2 3) ;;", ";"},
                            {" > ", "> "},        {"t(1 2 3)\n>", ">"},   {"t(1 2 3),|", "|"},
                            {"s2>", ">"}};
  for (auto& c : cases) {
    std::string rest;
    readFrame(c[0], &rest);
    EXPECT_EQ(rest, c[1]) << c[0];
  }
  // reading starts from the identity
  std::istringstream s("t(1 0 0)| t(0 1 0)|");
  Frame f;
  s >> f;
  // Takes the "|" that the first read left in the input; otherwise the second read would end there
  // at once and give the identity.
  s.get();
  s >> f;
  expectNear(f.pos, Vector(0, 1, 0), 0);
}

TEST(FrameText, Malformed) {
  // Each row pairs a text with its message. Too few or too many numbers, a missing or wrong
  // bracket, and brackets around the bare number of s are errors, and so is input that stops
  // before an ending character.
  const char* cases[][2] = {
      {"t(1 2) )", "error reading `t' parameters in frame"},
      {"t(1 2 3", "error reading `t' parameters in frame"},
      {"v 1 2 3)", "error reading `v' parameters in frame"},
      {"w(1 2 3]", "error reading `w' parameters in frame"},
      {"d(90 0 0)|", "error reading `d' parameters in frame"},
      {"r(x 0 0 1)|", "error reading `r' parameters in frame"},
      {"q(1 0 0 0 0)|", "error reading `q' parameters in frame"},
      {"s(2)|", "error reading `s' parameters in frame"},
      {"s", "error reading `s' parameters in frame"},
      {"t(1e999 0 0)|", "error reading `t' parameters in frame"},
      // numbers that are not finite never enter a frame
      {"t(nan 0 0)|", "error reading `t' parameters in frame"},
      {"v(0 inf 0)|", "error reading `v' parameters in frame"},
      {"w(0 0 -1e400)|", "error reading `w' parameters in frame"},
      {"q(1 0 0 infinity)|", "error reading `q' parameters in frame"},
      {"s nan|", "error reading `s' parameters in frame"},
      {"", "could not read Frame struct"},
      {"t(1 2 3)", "could not read Frame struct"},
      {"t(1 2 3) ,", "could not read Frame struct"},
  };
  // The pattern asks for the halt message itself, so a crash for another reason does not pass.
  for (auto& c : cases) EXPECT_DEATH(readFrame(c[0]), "HALT:.*\n --- " + std::string(c[1]) + " ---") << c[0];
}

TEST(FrameText, Output) {
  Frame f;
  // Parts that equal the identity are left out, so an identity frame writes nothing.
  EXPECT_EQ(text(f), "");
  f.translate(1, 2, 3);
  EXPECT_EQ(text(f), " t(1 2 3) ");
  f.reset();
  f.multiplyScale(2);
  EXPECT_EQ(text(f), " s2 ");
  f.rotate(Quaternion(0, 1, 0, 0));
  f.addAngularVelocity(1, 0, 0);
  f.addVelocity(0, 0, 1);
  f.translate(0, 0, 1);
  // The half turn about x and the scale 2 make both the velocity and the step (0, 0, -2), and (1,
  // 0, 0) x (0, 0, -2) adds (0, 2, 0). Rotation and scale are written last, and t before w, so
  // reading the text back does not turn, scale or add to the stored values.
  EXPECT_EQ(text(f), " t(0 0 -2) v(0 2 -2) w(1 0 0) q(0 1 0 0) s2 ");
}

TEST(FrameText, WrittenFrameReadsBack) {
  Random rnd;
  for (int i = 0; i < 50; i++) {
    Frame f = rnd.frame();
    // full precision: exactly the same frame
    std::ostringstream exact;
    // Seventeen significant digits are enough to identify a double, which allows the exact
    // comparisons below.
    exact.precision(17);
    // The written text has no ending of its own, and the reader halts at the end of the input
    // without one.
    exact << f << ";";
    Frame g = readFrame(exact.str());
    EXPECT_EQ(g.pos.x, f.pos.x);
    EXPECT_EQ(g.vel.y, f.vel.y);
    EXPECT_EQ(g.angvel.z, f.angvel.z);
    EXPECT_EQ(g.rot.w, f.rot.w);
    EXPECT_EQ(g.rot.x, f.rot.x);
    EXPECT_EQ(g.scale, f.scale);
    expectSameFrame(g, f, 0);
    // default six digits: the same frame to that precision
    expectSameFrame(readFrame(text(f) + "|"), f, 1e-5);
  }
}
