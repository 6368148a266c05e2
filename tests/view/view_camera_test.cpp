// Camera arithmetic of the view and the body matrix of the drawer; no display needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "view/draw_robot.h"
#include "app/run_view.h"
#include "view/opengl.h"

namespace {

using geo3d::Quaternion;
using geo3d::Vector;

// The camera's viewing axis, R (0, 0, -1).
Vector viewAxis(const ViewCamera& c) { return c.frame.rot.apply(Vector(0, 0, -1)); }

// The unit vector along v.
Vector unit(Vector v) {
  // The parameter is a copy, so the caller's vector keeps its length.
  v.normalize();
  return v;
}

void expectNear(const Vector& a, const Vector& b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// The camera the driver sets up.
ViewCamera driverCamera() {
  ViewCamera c;
  QV::placeArmCamera(c);
  return c;
}

TEST(ViewCamera, StartsAboveTheOriginLookingDown) {
  ViewCamera c;
  expectNear(c.frame.pos, Vector(0, 0, 10));
  expectNear(c.focus, Vector(0, 0, 1));
  EXPECT_TRUE(c.offset.isZero());
  EXPECT_EQ(c.viewAngle, 90);
  EXPECT_EQ(c.viewWidth, 10);
  EXPECT_EQ(c.aspect, 1);
  EXPECT_EQ(c.near, 1);
  EXPECT_EQ(c.far, 1000);
}

TEST(ViewCamera, AimStraightBelowKeepsAndStraightAboveTurnsAboutX) {
  ViewCamera below;
  // From the start at (0, 0, 10) the direction to (0, 0, -3) is (0, 0, -1), already the viewing
  // axis, so the rotation must stay exactly the identity.
  below.aimAt(0, 0, -3);
  EXPECT_EQ(below.frame.rot.w, 1);
  EXPECT_EQ(below.frame.rot.x, 0);
  ViewCamera above;
  // Here the wanted direction is opposite to the viewing axis, and their cross product is zero and
  // gives no turning axis. The expected result is a half turn about x: w = cos 90° = 0 and x = 1
  // or -1, as a quaternion and its negative are the same rotation.
  above.aimAt(0, 0, 30);
  EXPECT_NEAR(above.frame.rot.w, 0, 1e-12);
  EXPECT_NEAR(std::fabs(above.frame.rot.x), 1, 1e-12);
  expectNear(viewAxis(above), Vector(0, 0, 1));
}

TEST(ViewCamera, AimTurnsTheViewingAxisOntoTheFocus) {
  struct Case {
    Vector from, to;
  } cases[] = {{{5, -9, 75.4}, {0.15, 0, 0.5}}, {{1, 2, 3}, {-4, 0, 1}}, {{0, 0, 10}, {1, 0, 10}}};
  for (const Case& k : cases) {
    ViewCamera c;
    // The expected axis runs from k.from to k.to, so the aim has to be taken from the moved
    // camera.
    c.moveTo(k.from.x, k.from.y, k.from.z);
    c.aimAt(k.to.x, k.to.y, k.to.z);
    expectNear(viewAxis(c), unit(k.to - k.from));
    EXPECT_TRUE(c.frame.rot.isNormalized());
  }
}

TEST(ViewCamera, UprightMakesTheCameraXAxisHorizontal) {
  ViewCamera c = driverCamera();
  ViewCamera aimed;
  aimed.moveTo(5, -9, 75.4);
  aimed.aimAt(0.15, 0, 0.5);
  expectNear(viewAxis(c), viewAxis(aimed));  // the viewing axis stays
  // With no z component in the camera's x axis the horizon is level; the check of the y axis below
  // rules out the upside-down solution, which is level too.
  EXPECT_NEAR(c.frame.rot.apply(Vector(1, 0, 0)).z, 0, 1e-9);
  EXPECT_GT(c.frame.rot.apply(Vector(0, 1, 0)).z, 0);  // and up is up

  ViewCamera down;  // looking straight down: nothing to turn
  down.makeUpright();
  EXPECT_EQ(down.frame.rot.w, 1);
}

TEST(ViewCamera, InverseFrameMatrixUndoesTheCameraFrame) {
  ViewCamera c = driverCamera();
  double inv[16];
  c.inverseFrameMatrix(inv);
  float fwd[16];
  frameMatrix(fwd, c.frame);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      double s = 0;
      // Both matrices are column-major, so this is row i of inv times column j of fwd. The
      // tolerance is wide because fwd holds floats.
      for (int k = 0; k < 4; k++) s += inv[4 * k + i] * fwd[4 * j + k];
      EXPECT_NEAR(s, i == j ? 1 : 0, 1e-5) << i << j;
    }
  // the focus lies on the camera's -z axis
  const Vector& f = c.focus;
  double x = inv[0] * f.x + inv[4] * f.y + inv[8] * f.z + inv[12];
  double y = inv[1] * f.x + inv[5] * f.y + inv[9] * f.z + inv[13];
  double z = inv[2] * f.x + inv[6] * f.y + inv[10] * f.z + inv[14];
  EXPECT_NEAR(x, 0, 1e-9);
  EXPECT_NEAR(y, 0, 1e-9);
  EXPECT_NEAR(z, -(f - c.frame.pos).length(), 1e-9);
}

TEST(ViewCamera, ArcballPointFollowsTheTrackballFormula) {
  ViewCamera c = driverCamera();
  struct Case {
    int x, y;
  } cases[] = {{200, 200}, {0, 0}, {399, 17}, {300, 250}, {200, 0}, {130, 390}};
  for (const Case& k : cases) {
    // Pixels count from the top left, so v is flipped: (0, 0) becomes u = -1, v = 1. Its distance
    // from the middle, 1.41, is cut to 1 below, where the cosine is 0 and the point lies on the
    // rim, at (-0.71, 0.71, 0) in camera coordinates.
    double u = (2.0 * k.x - 400) / 400, v = (400 - 2.0 * k.y) / 400;
    double t = std::min(std::sqrt(u * u + v * v), 1.0);
    Vector local = unit(Vector(u, v, std::cos(M_PI / 2 * t)));
    expectNear(c.arcball(k.x, k.y, 400, 400), c.frame.rot.apply(local), 1e-6);
  }
  expectNear(c.arcball(200, 200, 400, 400), -viewAxis(c), 1e-6);
}

TEST(ViewCamera, TurningAboutTheFocusKeepsItInView) {
  ViewCamera c = driverCamera();
  double distance = (c.frame.pos - c.focus).length();
  Quaternion q;
  q.setAngleAxis(0.3, 0.2, -1, 0.5);
  c.turnAboutFocus(q);
  EXPECT_NEAR((c.frame.pos - c.focus).length(), distance, 1e-9);
  expectNear(viewAxis(c), unit(c.focus - c.frame.pos));
  Quaternion before = c.frame.rot;
  // Unlike turnAboutFocus, this call is expected to move the position only; the orientation must
  // come out unchanged to the last bit.
  c.orbitAboutFocus(q);
  EXPECT_NEAR((c.frame.pos - c.focus).length(), distance, 1e-9);
  EXPECT_EQ(c.frame.rot.w, before.w);
  EXPECT_EQ(c.frame.rot.z, before.z);
}

TEST(ViewCamera, RotationBetweenNearlyEqualDirectionsStaysFinite) {
  // the cosine of these two rounds to just above 1
  Vector a(0.1, 1.37, 0.25), b(0.1, std::nextafter(1.37, 10.0), 0.25);
  // An arc cosine of a value above 1 is NaN, which would spread to all four components.
  Quaternion q = rotationFromTo(a, b);
  EXPECT_TRUE(std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
  EXPECT_TRUE(q.isNormalized());
  // The second vector has length 2: only the directions may count, so the turned x axis ends at
  // (0, 1, 0).
  Quaternion turn = rotationFromTo(Vector(1, 0, 0), Vector(0, 2, 0));
  expectNear(turn.apply(Vector(1, 0, 0)), Vector(0, 1, 0));
}

// The largest |u| and |v| of a pinhole projection (u, v in -1..1 across the view) of points on
// the sphere, seen by camera c.
void sphereExtent(const ViewCamera& c, const Vector& centre, double r, double& u, double& v) {
  // Half the view angle in radians: 90 degrees gives tan 45° = 1. The same t serves u and v, so
  // the result holds for a square view.
  double t = std::tan(c.viewAngle * M_PI / 360);
  u = v = 0;
  for (int i = 0; i <= 180; i++)
    for (int j = 0; j < 360; j++) {
      double a = i * M_PI / 180, b = j * M_PI / 180;
      Vector p = centre + r * Vector(std::sin(a) * std::cos(b), std::sin(a) * std::sin(b), std::cos(a));
      Vector q = c.frame.rot.applyInverse(p - c.frame.pos);
      // In camera coordinates the depth is -q.z, which must be positive, so the whole sphere has
      // to lie in front of the camera. The outermost point seen is where a sight line touches the
      // sphere: at distance d straight ahead the extent is r / sqrt(d² - r²) / t, more than r / d
      // / t.
      u = std::max(u, std::fabs(q.x / (-q.z * t)));
      v = std::max(v, std::fabs(q.y / (-q.z * t)));
    }
}

TEST(ViewCamera, FittingASphereKeepsTheDirectionAndFillsTheGivenFraction) {
  struct Case {
    Vector centre;
    double radius, fill;
  } cases[] = {{Vector(0.3, 0, 0.5), 0.6, 0.8}, {Vector(-2, 1, 0), 0.05, 1.0}, {Vector(0, 0, 3), 10, 0.5}};
  for (const Case& k : cases) {
    ViewCamera c = driverCamera();
    Vector axis = viewAxis(c);
    // A nonzero offset to start with, so that the check for zero below shows that fitting clears
    // it.
    c.offset.set(0.1, 0.2, 0.3);
    c.fitSphere(k.centre, k.radius, k.fill);
    expectNear(viewAxis(c), axis);                              // the direction kept
    expectNear(c.focus, k.centre);                              // aimed at the centre
    expectNear(unit(k.centre - c.frame.pos), axis);             // which lies straight ahead
    expectNear(c.offset, Vector(0, 0, 0));
    double u, v;
    sphereExtent(c, k.centre, k.radius, u, v);
    EXPECT_NEAR(u, k.fill, 2e-3) << k.radius;
    EXPECT_NEAR(v, k.fill, 2e-3) << k.radius;
    EXPECT_LT(c.near, (c.frame.pos - k.centre).length() - k.radius);  // nothing clipped
    EXPECT_GT(c.far, (c.frame.pos - k.centre).length() + k.radius);
  }
}

TEST(ViewCamera, ZoomStepsScaleTheDistanceToTheFocus) {
  ViewCamera c = driverCamera();
  // 0.1f is not exactly 0.1, hence the tolerances relative to d below.
  c.zoomFraction = 0.1f;
  Vector axis = viewAxis(c), focus = c.focus, start = c.frame.pos;
  double d = (start - focus).length();
  c.zoom(1);
  EXPECT_NEAR((c.frame.pos - focus).length(), 0.9 * d, 1e-6 * d);
  // Steps multiply up over calls: 1 + 3 steps leave 0.9^4 = 0.6561 of the distance.
  c.zoom(3);
  EXPECT_NEAR((c.frame.pos - focus).length(), std::pow(0.9, 4) * d, 1e-6 * d);
  expectNear(unit(focus - c.frame.pos), axis);  // along the viewing axis, still looking at it
  expectNear(viewAxis(c), axis);
  // Stepping out has to divide by 0.9; multiplying by 1.1 four times would end at 0.96 d instead
  // of d.
  c.zoom(-4);  // back out: each step undoes one step in
  expectNear(c.frame.pos, start, 1e-6 * d);
}

TEST(ViewCamera, OrbitingAboutAPointKeepsLookingAtIt) {
  ViewCamera c = driverCamera();
  Vector centre = c.focus;
  double d = (c.frame.pos - centre).length();
  Quaternion q;
  q.setAngleAxis(0.7, 0.3, -1, 0.4);
  // The orientation turns along with the position here, so the camera still faces the centre
  // afterwards.
  c.orbitAbout(centre, q);
  EXPECT_NEAR((c.frame.pos - centre).length(), d, 1e-9);
  expectNear(viewAxis(c), unit(centre - c.frame.pos));
}

TEST(FrameMatrix, ScaledRotationAndPositionColumnMajor) {
  geo3d::Frame f;
  f.pos.set(1, -2, 0.5);
  f.rot.setAngleAxis(0.7, 1, 2, -1);
  f.scale = 2;
  float m[16];
  frameMatrix(m, f);
  // Elements 3, 7, 11 and 15 are the bottom row of a column-major 4 x 4 matrix, which must be 0 0
  // 0 1 for an affine transform.
  EXPECT_EQ(m[3], 0);
  EXPECT_EQ(m[7], 0);
  EXPECT_EQ(m[11], 0);
  EXPECT_EQ(m[15], 1);
  // a capsule end at local (0, 0, l/2) with l = 0.4 lands 0.4 along the body's z axis
  Vector local(0, 0, 0.2);
  Vector world = f.pos + f.rot.apply(f.scale * local);
  // Elements 8 to 10 are the scaled z axis and 12 to 14 the position, so this applies the matrix
  // to (0, 0, 0.2); the scale of 2 makes that 0.4 in the world.
  expectNear(Vector(m[8] * 0.2 + m[12], m[9] * 0.2 + m[13], m[10] * 0.2 + m[14]), world, 1e-6);
  expectNear(world - f.pos, 0.4 * f.rot.apply(Vector(0, 0, 1)), 1e-9);
  double r[9];
  f.rot.toMatrix(r);
  // The quaternion's matrix r is row-major and m column-major: row 0, column 1 is r[1] but m[4].
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++) EXPECT_NEAR(m[4 * col + row], 2 * r[3 * row + col], 1e-6);
}

}  // namespace
