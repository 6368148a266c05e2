// Small value types of rigid-body geometry: 3-vectors, unit-quaternion
// rotations and rigid frames that also carry velocities and a uniform scale.
//
// A point with local coordinates x has parent coordinates
//   pos + R(rot) * (scale * x).
//
// Frame text (input), operations applied in order, each in the current local
// coordinates:  t(x y z) translate, v(x y z) add velocity, w(x y z) add angular
// velocity, d(deg x y z) / r(rad x y z) rotate about an axis, q(w x y z) rotate
// by a quaternion, s f multiply scale. ";" ends a frame (consumed), "," is a
// separator, any other character ends it and stays in the input.
#pragma once

#include <istream>
#include <ostream>

namespace geo3d {

// A 3-vector.
struct Vector {
  double x = 0, y = 0, z = 0;

  // the zero vector, or (x, y, z)
  Vector() {}
  Vector(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

  // reference to x, y or z for i = 0, 1, 2; anything else stops
  double& component(int i);
  const double& component(int i) const;

  // set all three components
  void set(double x_, double y_, double z_) {
    x = x_;
    y = y_;
    z = z_;
  }

  // true when all three components are exactly 0
  bool isZero() const { return x == 0 && y == 0 && z == 0; }

  // Euclidean length sqrt(v . v)
  double length() const;

  // v := v / |v| (no guard for the zero vector)
  void normalize();

  // in-place arithmetic
  Vector& operator+=(const Vector& b) {
    x += b.x;
    y += b.y;
    z += b.z;
    return *this;
  }
  Vector& operator-=(const Vector& b) {
    x -= b.x;
    y -= b.y;
    z -= b.z;
    return *this;
  }
  Vector& operator*=(double s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
};

// a . b
inline double dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// a x b
inline Vector cross(const Vector& a, const Vector& b) {
  return Vector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// |a|
double length(const Vector& a);

// a + b, a - b, -a, s * a
inline Vector operator+(const Vector& a, const Vector& b) {
  return Vector(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline Vector operator-(const Vector& a, const Vector& b) {
  return Vector(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline Vector operator-(const Vector& a) { return Vector(-a.x, -a.y, -a.z); }
inline Vector operator*(double s, const Vector& a) { return Vector(s * a.x, s * a.y, s * a.z); }

// "(x y z)"
std::ostream& operator<<(std::ostream& os, const Vector& v);

// A rotation held as a unit quaternion (w, x, y, z); (cos t/2, sin t/2 n) turns by t about n.
struct Quaternion {
  double w = 1, x = 0, y = 0, z = 0;

  // the identity, or (w, x, y, z) as given
  Quaternion() {}
  Quaternion(double w_, double x_, double y_, double z_) : w(w_), x(x_), y(y_), z(z_) {}

  // q := (1, 0, 0, 0)
  void setIdentity() {
    w = 1;
    x = y = z = 0;
  }

  // q := rotation by angle (radians) about (ax, ay, az), any length; identity for a null axis
  void setAngleAxis(double angle, double ax, double ay, double az);
  void setAngleAxis(double angle, const Vector& axis) { setAngleAxis(angle, axis.x, axis.y, axis.z); }

  // q := rotation by degrees about (ax, ay, az)
  void setDegAxis(double degrees, double ax, double ay, double az);

  // q := rotation turning direction a into direction b; unchanged when a, b are parallel
  void setFromTo(const Vector& a, const Vector& b);

  // the rotation matrix R(q), nine doubles row-major
  void toMatrix(double m[9]) const;

  // R v and R^T v
  Vector apply(const Vector& v) const;
  Vector applyInverse(const Vector& v) const;

  // |w^2 + x^2 + y^2 + z^2 - 1| < 1e-6
  bool isNormalized() const;

  // q := q / |q|
  void normalize();

  // angle in [0, 2 pi) and unit axis; angle 0 about (0, 0, 1) for the identity
  void toAngleAxis(double& angle, Vector& axis) const;
};

// Hamilton product a b: as rotations b first, then a
Quaternion product(const Quaternion& a, const Quaternion& b);

// -(a conj(b)): the rotation a b^-1 with all four signs flipped
Quaternion timesInverse(const Quaternion& a, const Quaternion& b);

// "(w x y z)"
std::ostream& operator<<(std::ostream& os, const Quaternion& q);

// A rigid transformation with linear and angular velocity (parent coordinates) and scale.
struct Frame {
  Vector pos;       // origin in the parent frame
  Vector vel;       // velocity of the origin
  Quaternion rot;   // orientation relative to the parent
  Vector angvel;    // angular velocity
  double scale = 1; // uniform scale of the local coordinates

  // the identity frame
  void reset() { *this = Frame(); }

  // this := this o f, f given in this frame's local coordinates
  void append(const Frame& f);

  // this := this o f^-1
  void appendInverse(const Frame& f);

  // this := a^-1 o b, so that a.append(this) gives b
  void setRelative(const Frame& a, const Frame& b);

  // single operations, in local coordinates: t := R s (x y z); pos += t; vel += angvel x t
  void translate(double x, double y, double z);

  // vel += R s (x y z)
  void addVelocity(double x, double y, double z);

  // angvel += R (x y z)
  void addAngularVelocity(double x, double y, double z);

  // rot := rot q (q not normalized)
  void rotate(const Quaternion& q);

  // scale := scale f
  void multiplyScale(double f);
};

// Reads a frame text into f, starting from the identity; halts on malformed text.
std::istream& operator>>(std::istream& is, Frame& f);

// Writes the frame text of f: only the parts that differ from the identity.
std::ostream& operator<<(std::ostream& os, const Frame& f);

}  // namespace geo3d
