// The sphere the view frames around a robot: the start pose of every body's shape, and the
// reach of the moving bodies about the joint to a fixed body.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "view/robot_bounds.h"

namespace {

using geo3d::Vector;

// The eight corners of a body's box of half-extents h about its frame, in world coordinates.
std::vector<Vector> corners(const DCBody& b, const Vector& h) {
  std::vector<Vector> c;
  for (int i = 0; i < 8; i++)
    c.push_back(b.frame.pos + b.frame.rot.apply(b.frame.scale * Vector(i & 1 ? h.x : -h.x,
                                                                       i & 2 ? h.y : -h.y,
                                                                       i & 4 ? h.z : -h.z)));
  return c;
}

// A body of the given shape kind and sizes at p.
DCBody& addBody(DCGraph& g, int kind, double s0, double s1, double s2, double s3, const Vector& p) {
  DCBody& b = g.new_node(nullptr, 1)->payload;
  b.shapeKind = kind;
  b.shapeSize(0) = s0, b.shapeSize(1) = s1, b.shapeSize(2) = s2, b.shapeSize(3) = s3;
  b.frame.pos = p;
  return b;
}

TEST(RobotBounds, EnclosingTwoSpheres) {
  struct Case {
    BoundingSphere a, b;
    Vector centre;
    double radius;
  } cases[] = {
      {{Vector(0, 0, 0), 2}, {Vector(0.5, 0, 0), 1}, Vector(0, 0, 0), 2},      // a holds b
      {{Vector(0, 0, 1), 0.5}, {Vector(0, 0, 0), 3}, Vector(0, 0, 0), 3},      // b holds a
      {{Vector(0, 0, 0), 1}, {Vector(4, 0, 0), 1}, Vector(2, 0, 0), 3},        // apart
      {{Vector(0, 0, 0), 1}, {Vector(0, 2, 0), 2}, Vector(0, 1.5, 0), 2.5},    // overlapping
  };
  for (const Case& c : cases) {
    BoundingSphere s = enclose(c.a, c.b);
    EXPECT_NEAR(s.radius, c.radius, 1e-12);
    EXPECT_NEAR((s.centre - c.centre).length(), 0, 1e-12);
  }
}

TEST(RobotBounds, OneBodyOfEachShape) {
  // the sphere through the corners of the box around the shape, scaled by the frame
  struct Case {
    int kind;
    double s[4];
    double scale;
    double radius;
  } cases[] = {
      {0, {2, 4, 4, 0}, 1, 3},                       // box: half its diagonal
      {1, {0, 0, 0, 0.5}, 1, 0.5 * std::sqrt(3.0)},  // sphere: the cube around it
      {2, {0, 0, 1, 0.5}, 2, 2 * std::sqrt(0.5 * 0.5 * 2 + 1)},  // capsule: length + both caps
  };
  for (const Case& c : cases) {
    DCGraph g;
    DCBody& b = addBody(g, c.kind, c.s[0], c.s[1], c.s[2], c.s[3], Vector(1, 2, 3));
    b.frame.scale = c.scale;
    b.frame.rot.setAngleAxis(0.4, 1, 1, 0);
    for (bool reach : {false, true}) {
      BoundingSphere s = robotBoundingSphere(g, reach);
      EXPECT_NEAR(s.radius, c.radius, 1e-9) << c.kind;
      EXPECT_NEAR((s.centre - Vector(1, 2, 3)).length(), 0, 1e-9) << c.kind;
    }
  }
}

TEST(RobotBounds, ReachHoldsEveryTurnOfTheMovingBodyAboutItsJoint) {
  // a fixed pedestal and a long link on it, joined at (0, 0, 0.25)
  DCGraph g;
  DCBody& base = addBody(g, 0, 0.2, 0.2, 0.2, 0, Vector(0, 0, 0.1));
  base.isFixed = true;
  DCBody& link = addBody(g, 0, 1, 0.1, 0.1, 0, Vector(0.5, 0, 0.25));
  DCJoint& joint = g.new_edge(g.first, g.first->next)->payload;
  joint.parentToJoint.pos.set(0, 0, 0.15);
  const Vector anchor(0, 0, 0.25);

  // the start pose lies inside both spheres
  BoundingSphere start = robotBoundingSphere(g, false), reach = robotBoundingSphere(g, true);
  for (const DCBody* b : {&base, &link})
    for (const Vector& p : corners(*b, Vector(b->shapeSize(0) / 2, b->shapeSize(1) / 2, b->shapeSize(2) / 2))) {
      EXPECT_LE((p - start.centre).length(), start.radius + 1e-12);
      EXPECT_LE((p - reach.centre).length(), reach.radius + 1e-12);
    }

  // the link turned about the anchor in any way stays inside the reach, not inside the start pose's
  std::mt19937 random(7);
  std::normal_distribution<double> normal;
  bool leftTheStart = false;
  for (int i = 0; i < 2000; i++) {
    geo3d::Quaternion q;
    q.setAngleAxis(3.14 * (i % 100) / 100, normal(random), normal(random), normal(random));
    for (const Vector& p : corners(link, Vector(0.5, 0.05, 0.05))) {
      Vector turned = anchor + q.apply(p - anchor);
      EXPECT_LE((turned - reach.centre).length(), reach.radius + 1e-12);
      leftTheStart = leftTheStart || (turned - start.centre).length() > start.radius;
    }
  }
  EXPECT_TRUE(leftTheStart);
}

}  // namespace
