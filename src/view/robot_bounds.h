// The sphere around a robot that the view frames: every body of the robot in its
// current pose, and when asked the reach of the bodies that move about the joints
// where the robot stands on its fixed bodies.
#pragma once

#include "geometry/geo3d.h"
#include "sim/dcgraph.h"

// A sphere: centre and radius.
struct BoundingSphere {
  geo3d::Vector centre;
  double radius = 0;
};

// The smallest sphere that holds both spheres.
BoundingSphere enclose(const BoundingSphere& a, const BoundingSphere& b);

// The sphere around the boxes of every body's shape in its current pose; with the reach,
// also around every pose the moving bodies can take about their joints to a fixed body.
BoundingSphere robotBoundingSphere(const DCGraph& graph, bool withReach);
