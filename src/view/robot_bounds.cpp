// The sphere the view frames around a robot.
//
// A body's extent is the box around its shape in body coordinates (box extents,
// sphere and capsule radii, a mesh's vertices), taken to world coordinates by the
// body's frame with its scale. The start pose gives the sphere around all those
// corners. A body that is not fixed can swing about the joint by which its chain
// hangs on a fixed body, so it stays within the sphere about that joint's anchor
// through its farthest corner: the reach.

#include "view/robot_bounds.h"

#include "src/glm/glm.h"

#include <algorithm>
#include <cmath>
#include <vector>

using geo3d::Vector;

// The smallest sphere that holds both spheres: one of them when it holds the other, else the
// sphere over the far sides, r = (d + ra + rb)/2 with its centre on the line of the centres.
BoundingSphere enclose(const BoundingSphere& a, const BoundingSphere& b) {
  Vector ab = b.centre - a.centre;
  double d = ab.length();
  if (d + b.radius <= a.radius) return a;
  if (d + a.radius <= b.radius) return b;
  BoundingSphere s;
  s.radius = (d + a.radius + b.radius) / 2;
  s.centre = a.centre + ((s.radius - a.radius) / d) * ab;
  return s;
}

// The box around the visual shapes (else the collision shapes) of a body of URDF links,
// in body coordinates: the corners of every shape's own box taken by its frame.
static void linkShapesBox(const DCBody& body, Vector& middle, Vector& half) {
  const std::vector<DCShape>& shapes = body.visuals.empty() ? body.collisions : body.visuals;
  bool any = false;
  Vector lo, hi;
  for (const DCShape& s : shapes) {
    // the shape's own box
    Vector a, b;
    if (s.kind == DCShape::mesh && s.drawModel) {
      const std::vector<float>& v = s.drawModel->vertices;
      if (v.size() < 6) continue;
      a.set(v[3], v[4], v[5]);
      b = a;
      for (size_t i = 3; i + 2 < v.size(); i += 3) {
        a.set(std::min(a.x, (double)v[i]), std::min(a.y, (double)v[i + 1]), std::min(a.z, (double)v[i + 2]));
        b.set(std::max(b.x, (double)v[i]), std::max(b.y, (double)v[i + 1]), std::max(b.z, (double)v[i + 2]));
      }
      a.set(a.x * s.size[0], a.y * s.size[1], a.z * s.size[2]);
      b.set(b.x * s.size[0], b.y * s.size[1], b.z * s.size[2]);
    } else if (s.kind == DCShape::sphere) {
      a.set(-s.size[0], -s.size[0], -s.size[0]);
      b.set(s.size[0], s.size[0], s.size[0]);
    } else if (s.kind == DCShape::cylinder) {
      a.set(-s.size[0], -s.size[0], -s.size[1] / 2);
      b.set(s.size[0], s.size[0], s.size[1] / 2);
    } else {
      a.set(-s.size[0] / 2, -s.size[1] / 2, -s.size[2] / 2);
      b.set(s.size[0] / 2, s.size[1] / 2, s.size[2] / 2);
    }
    // its corners in body coordinates
    for (int i = 0; i < 8; i++) {
      Vector c(i & 1 ? b.x : a.x, i & 2 ? b.y : a.y, i & 4 ? b.z : a.z);
      Vector p = s.origin.pos + s.origin.rot.apply(c);
      if (!any) lo = hi = p;
      any = true;
      lo.set(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
      hi.set(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
  }
  middle = 0.5 * (lo + hi);
  half = 0.5 * (hi - lo);
}

// The half-extents of the box around a body's shape, about the body's origin, and its middle.
static void shapeBox(const DCBody& body, Vector& middle, Vector& half) {
  const QV::Array<double>& s = body.shapeSize;
  middle.set(0, 0, 0);
  switch (body.shapeKind) {
    case 1: half.set(s(3), s(3), s(3)); break;                    // sphere of radius s(3)
    case 2: half.set(s(3), s(3), s(2) / 2 + s(3)); break;         // capsule of length s(2) along z
    case DCBody::linkShapes: {                                    // URDF shapes: their boxes
      linkShapesBox(body, middle, half);
      return;
    }
    case 3: {                                                     // mesh: its vertices
      const geo3d::TriMesh& m = body.mesh;
      if (m.vertexCount == 0) {
        half.set(0, 0, 0);
        return;
      }
      Vector lo = m.vertices(1), hi = m.vertices(1);
      for (int i = 2; i <= m.vertexCount; i++) {
        const Vector& v = m.vertices(i);
        lo.set(std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z));
        hi.set(std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z));
      }
      middle = 0.5 * (lo + hi);
      half = 0.5 * (hi - lo);
      return;
    }
    default: half.set(s(0) / 2, s(1) / 2, s(2) / 2);              // box of extents s(0..2)
  }
}

// Appends the eight corners of the body's shape box in world coordinates: pos + R(scale c).
static void appendCorners(const DCBody& body, std::vector<Vector>& corners) {
  Vector middle, half;
  shapeBox(body, middle, half);
  for (int i = 0; i < 8; i++) {
    Vector c(middle.x + (i & 1 ? half.x : -half.x), middle.y + (i & 2 ? half.y : -half.y),
             middle.z + (i & 4 ? half.z : -half.z));
    corners.push_back(body.frame.pos + body.frame.rot.apply(body.frame.scale * c));
  }
}

// The sphere about the middle of the points' bounding box through the farthest point.
static BoundingSphere sphereAround(const std::vector<Vector>& points) {
  BoundingSphere s;
  if (points.empty()) return s;
  Vector lo = points[0], hi = points[0];
  for (const Vector& p : points) {
    lo.set(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
    hi.set(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
  }
  s.centre = 0.5 * (lo + hi);
  for (const Vector& p : points) s.radius = std::max(s.radius, (p - s.centre).length());
  return s;
}

// The start pose's sphere, enlarged when asked by the reach about every joint from a fixed
// body to a moving one.
BoundingSphere robotBoundingSphere(const DCGraph& graph, bool withReach) {
  // 1. corners of all bodies, and of the moving ones
  std::vector<Vector> all, moving;
  for (const auto* node = graph.first; node; node = node->next) {
    appendCorners(node->payload, all);
    if (!node->payload.isFixed) appendCorners(node->payload, moving);
  }
  BoundingSphere sphere = sphereAround(all);
  if (!withReach) return sphere;

  // 2. reach: anchor a = parent frame o parentToJoint; radius = max |p - a| over moving corners
  for (const auto* node = graph.first; node; node = node->next) {
    if (!node->payload.isFixed) continue;
    for (const auto* edge = node->firstOut; edge; edge = edge->nextOut) {
      if (edge->to->payload.isFixed) continue;
      geo3d::Frame joint = node->payload.frame;
      joint.append(edge->payload.parentToJoint);
      BoundingSphere reach;
      reach.centre = joint.pos;
      for (const Vector& p : moving)
        reach.radius = std::max(reach.radius, (p - joint.pos).length());
      sphere = enclose(sphere, reach);
    }
  }
  return sphere;
}
