#include "geometry/geo3d.h"

#include <cmath>

#include "array/array_text.h"
#include "std/check.h"
#include "std/text.h"

namespace geo3d {

//---------------------------------- Vector -------------------------------------------------------

// reference to component i
double& Vector::component(int i) {
  QV_CHECK(i >= 0 && i <= 2, "geo3d::Vector access - out of range");
  return i == 0 ? x : (i == 1 ? y : z);
}

// read-only reference to component i
const double& Vector::component(int i) const {
  QV_CHECK(i >= 0 && i <= 2, "geo3d::Vector access - out of range");
  return i == 0 ? x : (i == 1 ? y : z);
}

// |v| = sqrt(v . v)
double Vector::length() const { return std::sqrt(dot(*this, *this)); }

// v := v / |v|
void Vector::normalize() {
  double l = length();
  x /= l;
  y /= l;
  z /= l;
}

// |a|
double length(const Vector& a) { return a.length(); }

// "(x y z)"
std::ostream& operator<<(std::ostream& os, const Vector& v) {
  return os << '(' << v.x << ' ' << v.y << ' ' << v.z << ')';
}

//---------------------------------- Quaternion ---------------------------------------------------

// q := (cos(angle/2), sin(angle/2)/sqrt(h) * axis), h = |axis|^2; identity when h < 1e-15
void Quaternion::setAngleAxis(double angle, double ax, double ay, double az) {
  double h = ax * ax + ay * ay + az * az;
  if (!(h >= 1e-15)) {
    setIdentity();
    return;
  }
  double s = std::sin(angle / 2) / std::sqrt(h);
  w = std::cos(angle / 2);
  x = s * ax;
  y = s * ay;
  z = s * az;
}

// q := rotation by degrees * pi / 180 about the axis
void Quaternion::setDegAxis(double degrees, double ax, double ay, double az) {
  setAngleAxis(degrees * M_PI / 180, ax, ay, az);
}

// q := rotation by acos(a.b / |a||b|) about a x b, when that axis and angle are not null
void Quaternion::setFromTo(const Vector& a, const Vector& b) {
  // the cosine is clamped so that rounding past +-1 cannot turn the angle into NaN
  double c = dot(a, b) / (a.length() * b.length());
  if (c > 1) c = 1;
  if (c < -1) c = -1;
  double angle = std::acos(c);
  Vector axis = cross(a, b);
  if (!axis.isZero() && angle != 0) setAngleAxis(angle, axis);
}

// R(q), row-major
void Quaternion::toMatrix(double m[9]) const {
  m[0] = 1 - 2 * (y * y + z * z);
  m[1] = 2 * (x * y - w * z);
  m[2] = 2 * (x * z + w * y);
  m[3] = 2 * (x * y + w * z);
  m[4] = 1 - 2 * (x * x + z * z);
  m[5] = 2 * (y * z - w * x);
  m[6] = 2 * (x * z - w * y);
  m[7] = 2 * (y * z + w * x);
  m[8] = 1 - 2 * (x * x + y * y);
}

// R v
Vector Quaternion::apply(const Vector& v) const {
  double m[9];
  toMatrix(m);
  return Vector(m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                m[6] * v.x + m[7] * v.y + m[8] * v.z);
}

// R^T v
Vector Quaternion::applyInverse(const Vector& v) const {
  double m[9];
  toMatrix(m);
  return Vector(m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                m[2] * v.x + m[5] * v.y + m[8] * v.z);
}

// |w^2 + x^2 + y^2 + z^2 - 1| < 1e-6
bool Quaternion::isNormalized() const {
  return std::fabs(w * w + x * x + y * y + z * z - 1) < 1e-6;
}

// q := q / |q|
void Quaternion::normalize() {
  double n = std::sqrt(w * w + x * x + y * y + z * z);
  w /= n;
  x /= n;
  y /= n;
  z /= n;
}

// angle = 2 acos(w), axis = (x, y, z) / sin(acos(w)); angle 0 about z when undefined
void Quaternion::toAngleAxis(double& angle, Vector& axis) const {
  if (w >= 1 || !(w > -1) || (x == 0 && y == 0 && z == 0)) {
    angle = 0;
    axis.set(0, 0, 1);
    return;
  }
  double half = std::acos(w);
  double s = std::sin(half);
  angle = 2 * half;
  axis.set(x / s, y / s, z / s);
}

// Hamilton product a b
Quaternion product(const Quaternion& a, const Quaternion& b) {
  return Quaternion(a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
                    a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                    a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                    a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x);
}

// -(a conj(b)), conj(b) = (b.w, -b.x, -b.y, -b.z)
Quaternion timesInverse(const Quaternion& a, const Quaternion& b) {
  Quaternion p = product(a, Quaternion(b.w, -b.x, -b.y, -b.z));
  return Quaternion(-p.w, -p.x, -p.y, -p.z);
}

// "(w x y z)"
std::ostream& operator<<(std::ostream& os, const Quaternion& q) {
  return os << '(' << q.w << ' ' << q.x << ' ' << q.y << ' ' << q.z << ')';
}

//---------------------------------- Frame --------------------------------------------------------

// this := this o f
void Frame::append(const Frame& f_) {
  const Frame f = f_;  // f may be this frame
  double s = scale;

  // t := R (s f.pos); pos += t; vel += angvel x t
  Vector t = rot.apply(s * f.pos);
  pos += t;
  vel += cross(angvel, t);

  // vel += R (s f.vel); angvel += R f.angvel
  vel += rot.apply(s * f.vel);
  angvel += rot.apply(f.angvel);

  // rot := rot f.rot; scale := s f.scale
  rot = product(rot, f.rot);
  scale = s * f.scale;
}

// this := this o f^-1, the steps of append undone in reverse
void Frame::appendInverse(const Frame& f_) {
  const Frame f = f_;  // f may be this frame

  // scale := scale / f.scale; rot := rot f.rot^-1 (sign flipped)
  scale = scale / f.scale;
  rot = timesInverse(rot, f.rot);
  double s = scale;

  // angvel -= R f.angvel; vel -= R (s f.vel)
  angvel -= rot.apply(f.angvel);
  vel -= rot.apply(s * f.vel);

  // t := R (s f.pos); vel -= angvel x t; pos -= t
  Vector t = rot.apply(s * f.pos);
  vel -= cross(angvel, t);
  pos -= t;
}

// this := a^-1 o b
void Frame::setRelative(const Frame& a, const Frame& b) {
  Frame r;  // a or b may be this frame
  double inv = 1 / a.scale;
  Vector dp = b.pos - a.pos;

  // scale := b.scale / a.scale; rot := a.rot^-1 b.rot
  r.scale = b.scale / a.scale;
  r.rot = product(timesInverse(Quaternion(), a.rot), b.rot);

  // angvel := Ra^T (b.angvel - a.angvel)
  r.angvel = a.rot.applyInverse(b.angvel - a.angvel);

  // vel := (1/sa) Ra^T (b.vel - a.vel) - (1/sa) Ra^T (a.angvel x (b.pos - a.pos))
  r.vel = inv * a.rot.applyInverse(b.vel - a.vel) - inv * a.rot.applyInverse(cross(a.angvel, dp));

  // pos := (1/sa) Ra^T (b.pos - a.pos)
  r.pos = inv * a.rot.applyInverse(dp);
  *this = r;
}

// t := R s (x y z); pos += t; vel += angvel x t
void Frame::translate(double x, double y, double z) {
  Vector t = rot.apply(scale * Vector(x, y, z));
  pos += t;
  vel += cross(angvel, t);
}

// vel += R s (x y z)
void Frame::addVelocity(double x, double y, double z) {
  vel += rot.apply(scale * Vector(x, y, z));
}

// angvel += R (x y z)
void Frame::addAngularVelocity(double x, double y, double z) {
  angvel += rot.apply(Vector(x, y, z));
}

// rot := rot q
void Frame::rotate(const Quaternion& q) { rot = product(rot, q); }

// scale := scale f
void Frame::multiplyScale(double f) { scale *= f; }

// Reads "( n numbers )" into v; the stream state tells whether it worked.
static void readParameters(std::istream& is, double* v, int n) {
  QV::expect(is, "(");
  for (int i = 0; i < n; i++) is >> v[i];
  QV::expect(is, ")");
}

// frame := identity, then each operation of the text applied in the current local coordinates
std::istream& operator>>(std::istream& is, Frame& f) {
  f.reset();
  for (;;) {
    // next character, white space skipped; "," stands before the character to use
    QV::skip(is, QV::whiteSpace);
    int c = is.get();
    if (c == ',') {
      QV::skip(is, QV::whiteSpace);
      c = is.get();
    }
    if (c == ';') break;

    // one operation
    double v[4];
    Quaternion q;
    switch (c) {
      case 't':
        readParameters(is, v, 3);
        f.translate(v[0], v[1], v[2]);
        break;
      case 'v':
        readParameters(is, v, 3);
        f.addVelocity(v[0], v[1], v[2]);
        break;
      case 'w':
        readParameters(is, v, 3);
        f.addAngularVelocity(v[0], v[1], v[2]);
        break;
      case 'd':
        readParameters(is, v, 4);
        q.setDegAxis(v[0], v[1], v[2], v[3]);
        f.rotate(q);
        break;
      case 'r':
        readParameters(is, v, 4);
        q.setAngleAxis(v[0], v[1], v[2], v[3]);
        f.rotate(q);
        break;
      case 'q':
        readParameters(is, v, 4);
        f.rotate(Quaternion(v[0], v[1], v[2], v[3]));
        break;
      case 's':
        is >> v[0];
        f.multiplyScale(v[0]);
        break;
      default:
        // not an operation: the frame ends before this character
        if (c != std::char_traits<char>::eof()) is.putback((char)c);
        if (!is) QV_HALT("could not read Frame struct");
        return is;
    }
    if (!is) QV_HALT("error reading `" << (char)c << "' parameters in frame");
  }
  if (!is) QV_HALT("could not read Frame struct");
  return is;
}

// " t(pos) v(vel) w(angvel) q(rot) s<scale> ", each part only when it is not the identity's
std::ostream& operator<<(std::ostream& os, const Frame& f) {
  bool writePos = !f.pos.isZero(), writeVel = !f.vel.isZero(), writeAngvel = !f.angvel.isZero();
  bool writeRot = f.rot.w != 1, writeScale = f.scale != 1;
  if (writePos) os << " t" << f.pos;
  if (writeVel) os << " v" << f.vel;
  if (writeAngvel) os << " w" << f.angvel;
  if (writeRot) os << " q" << f.rot;
  if (writeScale) os << " s" << f.scale;
  if (writePos || writeVel || writeAngvel || writeRot || writeScale) os << ' ';
  return os;
}

}  // namespace geo3d
