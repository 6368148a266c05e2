#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

#include "view/opengl.h"

using geo3d::Quaternion;
using geo3d::Vector;

// The rotation that takes direction a onto direction b (about a x b); the identity when they
// are parallel.
Quaternion rotationFromTo(const Vector& a, const Vector& b) {
  Quaternion q;
  q.setFromTo(a, b);
  return q;
}

// A camera at (0, 0, 10) with the identity orientation, focus (0, 0, 1).
ViewCamera::ViewCamera() {
  frame.pos.set(0, 0, 10);
  focus.set(0, 0, 1);
}

// position := (x, y, z)
void ViewCamera::moveTo(double x, double y, double z) { frame.pos.set(x, y, z); }

// focus := (x, y, z); turnTowards(focus - position)
void ViewCamera::aimAt(double x, double y, double z) {
  focus.set(x, y, z);
  turnTowards(focus - frame.pos);
}

// rot := (rotation c -> v) rot with c the viewing axis; straight up and down are special.
void ViewCamera::turnTowards(const Vector& d) {
  Vector v = d;
  v.normalize();
  Vector c = frame.rot.apply(Vector(0, 0, -1));
  if (d.x != 0 || d.y != 0)
    frame.rot = product(rotationFromTo(c, v), frame.rot);
  else if (d.z > 0)
    frame.rot.setAngleAxis(M_PI, 1, 0, 0);
}

// rot := (rotation q -> r) rot, r the horizontal direction across the viewing axis.
void ViewCamera::makeUpright() {
  Vector p = frame.rot.apply(Vector(0, 0, -1));
  Vector q = frame.rot.apply(Vector(1, 0, 0));
  Vector s = std::fabs(p.z) >= 1 ? Vector(0, 1, 0) : Vector(0, 0, 1);
  Vector r = cross(s, p);
  if (dot(r, q) <= 0) r = -r;
  frame.rot = product(rotationFromTo(q, r), frame.rot);
}

// m := column-major [A, -A pos; 0 0 0 1] with A = (scale R(rot))^T.
void ViewCamera::inverseFrameMatrix(double m[16]) const {
  double r[9];
  frame.rot.toMatrix(r);
  double s = frame.scale;
  const Vector& p = frame.pos;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) m[4 * j + i] = s * r[3 * j + i];
    m[12 + i] = -(s * r[i] * p.x + s * r[3 + i] * p.y + s * r[6 + i] * p.z);
    m[4 * i + 3] = 0;
  }
  m[15] = 1;
}

// projection := [identity] perspective-or-ortho * translate(-offset) * inverse frame
void ViewCamera::applyProjection(bool loadIdentity) const {
  glMatrixMode(GL_PROJECTION);
  if (loadIdentity) glLoadIdentity();
  if (viewAngle != 0)
    gluPerspective(viewAngle, aspect, near, far);
  else
    glOrtho(-aspect * viewWidth / 2, aspect * viewWidth / 2, -viewWidth / 2, viewWidth / 2, near,
            far);
  glTranslated(-offset.x, -offset.y, -offset.z);
  double m[16];
  inverseFrameMatrix(m);
  glMultMatrixd(m);
  glMatrixMode(GL_MODELVIEW);
}

// point := rot normalise(u, v, cos(pi/2 min(r, 1))), u = (2x - w)/w, v = (h - 2y)/h
// (single precision up to the rotation)
Vector ViewCamera::arcball(int x, int y, int w, int h) const {
  float u = (2.f * x - w) / w, v = (h - 2.f * y) / h;
  float r = std::sqrt(u * u + v * v);
  float t = std::min(r, 1.f);
  float z = std::cos((float)M_PI / 2 * t);
  float n = std::sqrt(u * u + v * v + z * z);
  return frame.rot.apply(Vector(u / n, v / n, z / n));
}

// position := focus + R (position - focus); rot := q rot
void ViewCamera::turnAboutFocus(const Quaternion& q) {
  frame.pos = focus + q.apply(frame.pos - focus);
  frame.rot = product(q, frame.rot);
}

// position := focus + R (position - focus)
void ViewCamera::orbitAboutFocus(const Quaternion& q) {
  frame.pos = focus + q.apply(frame.pos - focus);
}

// position := c + R (position - c); rot := q rot
void ViewCamera::orbitAbout(const Vector& c, const Quaternion& q) {
  frame.pos = c + q.apply(frame.pos - c);
  frame.rot = product(q, frame.rot);
}

// focus := centre; position := centre - d axis, with the sphere's silhouette (half-angle
// a = asin(r/d)) at the given fraction of the half height: tan a = fill tan(angle/2)
void ViewCamera::fitSphere(const Vector& centre, double radius, double fill) {
  Vector axis = frame.rot.apply(Vector(0, 0, -1));
  double distance;
  if (viewAngle != 0) {
    double a = std::atan(fill * std::tan(viewAngle * M_PI / 360));
    distance = radius / std::sin(a);
  } else {
    viewWidth = (float)(2 * radius / fill);
    distance = radius + near + 1;
  }
  focus = centre;
  frame.pos = centre - distance * axis;
  offset.set(0, 0, 0);
  // the whole sphere in front of the near plane
  if (distance - radius < near) near = (float)((distance - radius) / 2);
  if (distance + radius > far) far = (float)(2 * (distance + radius));
}

// position := focus + k^|steps| (position - focus), k = 1 - zoomFraction towards the focus
// (steps > 0) and 1 / (1 - zoomFraction) away from it, so that a step back undoes a step in
void ViewCamera::zoom(int steps) {
  double factor = steps > 0 ? 1 - zoomFraction : 1 / (1 - zoomFraction);
  for (int i = 0; i < std::abs(steps); i++) frame.pos = focus + factor * (frame.pos - focus);
}
