// Vector kernels of the sparse-spectrum learner. Every kernel is built for plain
// x86-64 and for processors with AVX2 and FMA (x86-64-v3), or with AVX2 alone
// where its sums must round as the plain loops do; the loader picks the version
// the processor runs (GCC function clones), so the program runs on any x86-64
// and uses the wider vectors and fused multiply-adds where they exist.
#include "src/ssgp/ssgp_vector.h"

#include <cmath>
#include <cstring>

#include "src/array/lanes.h"

// kernels whose sums must round every product and every addition on its own, as the literal
// forms do: AVX2 without FMA, so that no multiply and add are fused
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SSGP_CLONES_UNFUSED __attribute__((target_clones("avx2", "default")))
#else
#define SSGP_CLONES_UNFUSED
#endif

namespace SsgpVector {

using QV::Lanes;
using QV::loadLanes;
using QV::storeLanes;

// A rotation's cosine and sine (two doubles: returned in registers).
struct Rotation {
  double c, s;
};

// The rotation that zeroes b against a = *diagonal > 0: r = sqrt(a^2 + b^2), c = a / r,
// s = b / r; *diagonal := r. Kept out of line (so built for plain x86-64 in every clone): the sum
// of squares is rounded twice, as in every build, and not fused into one multiply-add.
static __attribute__((noinline)) Rotation givens(double* diagonal, double b) {
  double a = *diagonal;
  double r = std::sqrt(a * a + b * b);
  *diagonal = r;
  return {a / r, b / r};
}

// a_j := c a_j + s b_j and b_j := c b_j - s a_j (with the old a_j), j < n; the rotation of row k
// for the columns of its own block or after it
static QV_INLINE void rotateRow(double* __restrict a, double* __restrict b, double c, double s,
                                  uint32_t n) {
  uint32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    Lanes x = loadLanes(a + j), y = loadLanes(b + j);
    storeLanes(a + j, c * x + s * y);
    storeLanes(b + j, c * y - s * x);
  }
  for (; j < n; j++) {
    double x = a[j], y = b[j];
    a[j] = c * x + s * y;
    b[j] = c * y - s * x;
  }
}

// Row k's rotation (c_k, s_k) that zeroes phi_k against R_kk, R_kk := r_k, and its turn of R_kj,
// phi_j for the block's columns k < j < k0 + 4, for the rows k of the block from k0 in turn; a
// row with phi_k = 0 is left alone (c = 1, s = 0, turned[k - k0] false). True when every row
// of the block turned.
static QV_INLINE bool turnBlockTriangle(double* R, size_t stride, double* phi, double* cosines,
                                          double* sines, uint32_t k0, bool* turned) {
  bool all = true;
  for (uint32_t k = k0; k < k0 + 4; k++) {
    double* row = R + k * stride;
    turned[k - k0] = phi[k] != 0;
    if (!turned[k - k0]) {
      cosines[k] = 1;
      sines[k] = 0;
      all = false;
      continue;
    }
    Rotation g = givens(row + k, phi[k]);
    double c = g.c, s = g.s;
    cosines[k] = c;
    sines[k] = s;
    rotateRow(row + k + 1, phi + k + 1, c, s, k0 + 3 - k);
  }
  return all;
}

// The rotations of the four rows from r0 (`stride' apart) on the columns j0 <= j < j1: phi_j, in a
// register, passes through them in row order, R_kj := c_k R_kj + s_k phi_j,
// phi_j := c_k phi_j - s_k R_kj.
static QV_INLINE void turnBlockColumns(double* r0, size_t stride, double* phi, const double* c,
                                         const double* s, uint32_t j0, uint32_t j1) {
  double* r1 = r0 + stride;
  double* r2 = r1 + stride;
  double* r3 = r2 + stride;
  const double c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3];
  const double s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
  uint32_t j = j0;
  for (; j + 4 <= j1; j += 4) {
    Lanes p = loadLanes(phi + j), a;
    a = loadLanes(r0 + j);
    storeLanes(r0 + j, c0 * a + s0 * p);
    p = c0 * p - s0 * a;
    a = loadLanes(r1 + j);
    storeLanes(r1 + j, c1 * a + s1 * p);
    p = c1 * p - s1 * a;
    a = loadLanes(r2 + j);
    storeLanes(r2 + j, c2 * a + s2 * p);
    p = c2 * p - s2 * a;
    a = loadLanes(r3 + j);
    storeLanes(r3 + j, c3 * a + s3 * p);
    p = c3 * p - s3 * a;
    storeLanes(phi + j, p);
  }
  for (; j < j1; j++) {
    double p = phi[j], a;
    a = r0[j];
    r0[j] = c0 * a + s0 * p;
    p = c0 * p - s0 * a;
    a = r1[j];
    r1[j] = c1 * a + s1 * p;
    p = c1 * p - s1 * a;
    a = r2[j];
    r2[j] = c2 * a + s2 * p;
    p = c2 * p - s2 * a;
    a = r3[j];
    r3[j] = c3 * a + s3 * p;
    p = c3 * p - s3 * a;
    phi[j] = p;
  }
}

// R'R' = R'R + phi phi' by the rotations of the rows k = 0 ... D-1 against phi, four rows at a
// time:
//   1. the block's rows in turn on the block's own columns (turnBlockTriangle);
//   2. the block's four rotations on the columns after the block (turnBlockColumns; a block
//      with a row left alone turns its other rows one at a time).
// Every R_kj and phi_j so takes the same operations in the same order as by one row at a time.
QV_CLONES void choleskyUpdate(double* R, size_t stride, double* phi, double* cosines,
                                double* sines, uint32_t D) {
  uint32_t k0 = 0;
  for (; k0 + 4 <= D; k0 += 4) {
    // 1. the block's triangle
    bool turned[4];
    bool all = turnBlockTriangle(R, stride, phi, cosines, sines, k0, turned);

    // 2. the columns after the block
    double* r0 = R + k0 * stride;
    uint32_t j = k0 + 4;
    if (all) {
      turnBlockColumns(r0, stride, phi, cosines + k0, sines + k0, j, D);
      continue;
    }
    for (uint32_t l = 0; l < 4; l++)
      if (turned[l]) rotateRow(r0 + l * stride + j, phi + j, cosines[k0 + l], sines[k0 + l], D - j);
  }
  // the last rows one at a time
  for (uint32_t k = k0; k < D; k++) {
    double* row = R + k * stride;
    if (phi[k] == 0) {
      cosines[k] = 1;
      sines[k] = 0;
      continue;
    }
    Rotation g = givens(row + k, phi[k]);
    double c = g.c, s = g.s;
    cosines[k] = c;
    sines[k] = s;
    rotateRow(row + k + 1, phi + k + 1, c, s, D - k - 1);
  }
}

// The four unknowns of the block from i0 (rows r0 ... of R, `stride' apart) in turn:
// v_i := v_i / R_ii, then v_j := v_j - R_ij v_i for the block's j > i; the negated unknowns go
// to n.
static QV_INLINE void solveBlockTriangle(double* v, const double* r0, size_t stride, uint32_t i0,
                                           double* n) {
  const double* r1 = r0 + stride;
  const double* r2 = r1 + stride;
  const double* r3 = r2 + stride;
  n[0] = -(v[i0] / r0[i0]);
  v[i0] = -n[0];
  v[i0 + 1] += n[0] * r0[i0 + 1];
  v[i0 + 2] += n[0] * r0[i0 + 2];
  v[i0 + 3] += n[0] * r0[i0 + 3];
  n[1] = -(v[i0 + 1] / r1[i0 + 1]);
  v[i0 + 1] = -n[1];
  v[i0 + 2] += n[1] * r1[i0 + 2];
  v[i0 + 3] += n[1] * r1[i0 + 3];
  n[2] = -(v[i0 + 2] / r2[i0 + 2]);
  v[i0 + 2] = -n[2];
  v[i0 + 3] += n[2] * r2[i0 + 3];
  n[3] = -(v[i0 + 3] / r3[i0 + 3]);
  v[i0 + 3] = -n[3];
}

// v_j := v_j - R_ij v_i for the four rows from r0 (`stride' apart) and the columns j0 <= j < j1,
// v_j in a register taking the rows' terms in row order (n: the negated unknowns).
static QV_INLINE void solveBlockColumns(double* v, const double* r0, size_t stride,
                                          const double* n, uint32_t j0, uint32_t j1) {
  const double* r1 = r0 + stride;
  const double* r2 = r1 + stride;
  const double* r3 = r2 + stride;
  const double n0 = n[0], n1 = n[1], n2 = n[2], n3 = n[3];
  uint32_t j = j0;
  for (; j + 4 <= j1; j += 4) {
    Lanes x = loadLanes(v + j);
    x += n0 * loadLanes(r0 + j);
    x += n1 * loadLanes(r1 + j);
    x += n2 * loadLanes(r2 + j);
    x += n3 * loadLanes(r3 + j);
    storeLanes(v + j, x);
  }
  for (; j < j1; j++) {
    double x = v[j];
    x += n0 * r0[j];
    x += n1 * r1[j];
    x += n2 * r2[j];
    x += n3 * r3[j];
    v[j] = x;
  }
}

// v := R^-T v by rows of R, four rows at a time:
//   1. the block's triangle (solveBlockTriangle);
//   2. the columns after the block (solveBlockColumns).
// Every v_j so takes the same operations in the same order as by one row at a time.
QV_CLONES void solveTransposed(double* v, const double* R, size_t stride, uint32_t D) {
  uint32_t i0 = 0;
  for (; i0 + 4 <= D; i0 += 4) {
    const double* r0 = R + i0 * stride;
    double n[4];
    solveBlockTriangle(v, r0, stride, i0, n);
    solveBlockColumns(v, r0, stride, n, i0 + 4, D);
  }
  // the last rows one at a time
  for (uint32_t i = i0; i < D; i++) {
    const double* row = R + i * stride;
    double m = -(v[i] / row[i]);
    v[i] = -m;
    for (uint32_t j = i + 1; j < D; j++) v[j] += m * row[j];
  }
}

// sum_k += omega_{k, j+l} u_{j+l}, l = 0 ... 3 in turn, for the four features k of the rows from o
// (n apart): their 4 x 4 block read by rows and turned into columns by shuffles.
static QV_INLINE Lanes addArguments(Lanes sum, const double* o, uint32_t n, uint32_t j,
                                      const double* u) {
  Lanes w0 = loadLanes(o + j), w1 = loadLanes(o + n + j), w2 = loadLanes(o + 2 * n + j),
        w3 = loadLanes(o + 3 * n + j);
  Lanes e01 = __builtin_shufflevector(w0, w1, 0, 4, 2, 6);
  Lanes f01 = __builtin_shufflevector(w0, w1, 1, 5, 3, 7);
  Lanes e23 = __builtin_shufflevector(w2, w3, 0, 4, 2, 6);
  Lanes f23 = __builtin_shufflevector(w2, w3, 1, 5, 3, 7);
  sum = sum + __builtin_shufflevector(e01, e23, 0, 1, 4, 5) * u[j];
  sum = sum + __builtin_shufflevector(f01, f23, 0, 1, 4, 5) * u[j + 1];
  sum = sum + __builtin_shufflevector(e01, e23, 2, 3, 6, 7) * u[j + 2];
  sum = sum + __builtin_shufflevector(f01, f23, 2, 3, 6, 7) * u[j + 3];
  return sum;
}

// res_i = b_i + sum_j omega_ij u_j for the D x n omega, the sum from j = 0 up, every product
// and addition rounded on its own. Four features side by side, two such groups at a time (two
// independent chains of additions): four rows of omega are read four columns at a time and
// turned into the four columns (addArguments), so that one vector addition advances four sums.
SSGP_CLONES_UNFUSED void featureArguments(double* __restrict res, const double* omega,
                                          const double* b, const double* u, uint32_t n,
                                          uint32_t D) {
  uint32_t i = 0;
  for (; i + 8 <= D; i += 8) {
    const double* o = omega + (size_t)i * n;
    const double* p = o + 4 * (size_t)n;
    Lanes sum = loadLanes(b + i), next = loadLanes(b + i + 4);
    uint32_t j = 0;
    for (; j + 4 <= n; j += 4) {
      sum = addArguments(sum, o, n, j, u);
      next = addArguments(next, p, n, j, u);
    }
    for (; j < n; j++) {
      sum = sum + Lanes{o[j], o[n + j], o[2 * n + j], o[3 * n + j]} * u[j];
      next = next + Lanes{p[j], p[n + j], p[2 * n + j], p[3 * n + j]} * u[j];
    }
    storeLanes(res + i, sum);
    storeLanes(res + i + 4, next);
  }
  for (; i + 4 <= D; i += 4) {
    const double* o = omega + (size_t)i * n;
    Lanes sum = loadLanes(b + i);
    uint32_t j = 0;
    for (; j + 4 <= n; j += 4) sum = addArguments(sum, o, n, j, u);
    for (; j < n; j++) sum = sum + Lanes{o[j], o[n + j], o[2 * n + j], o[3 * n + j]} * u[j];
    storeLanes(res + i, sum);
  }
  for (; i < D; i++) {
    double sum = b[i];
    for (uint32_t j = 0; j < n; j++) sum += omega[(size_t)i * n + j] * u[j];
    res[i] = sum;
  }
}

// y_o = sum_i v_i Z_io for the D x m Z, o < m, each sum from 0 and i = 0 up with every product
// and addition rounded on its own. Up to eight outputs per pass over the rows, their sums side by
// side in registers (two groups of four, then up to three single sums), so that the chains of
// additions of all of them run at once.
SSGP_CLONES_UNFUSED void productTransposed(double* __restrict y, const double* v,
                                           const double* Z, uint32_t D, uint32_t m) {
  for (uint32_t o = 0; o < m; o += 8) {
    uint32_t count = m - o < 8 ? m - o : 8, full = count / 4, rest = count % 4;
    const double* z = Z + o;
    const double* tail = z + 4 * full;
    Lanes s0 = {0, 0, 0, 0}, s1 = {0, 0, 0, 0};
    double e0 = 0, e1 = 0, e2 = 0;
    for (uint32_t i = 0; i < D; i++, z += m, tail += m) {
      double vi = v[i];
      if (full > 0) s0 = s0 + vi * loadLanes(z);
      if (full > 1) s1 = s1 + vi * loadLanes(z + 4);
      if (rest > 0) e0 += vi * tail[0];
      if (rest > 1) e1 += vi * tail[1];
      if (rest > 2) e2 += vi * tail[2];
    }
    double* out = y + o;
    if (full > 0) storeLanes(out, s0);
    if (full > 1) storeLanes(out + 4, s1);
    out += 4 * full;
    if (rest > 0) out[0] = e0;
    if (rest > 1) out[1] = e1;
    if (rest > 2) out[2] = e2;
  }
}

// The rotations (c_k, s_k), k < D, of the rows of the D x m Z against t in turn,
// Z_ko := c_k Z_ko + s_k t_o, t_o := c_k t_o - s_k Z_ko, every product and addition rounded on
// its own; a rotation with s_k = 0 is skipped. Up to eight outputs per pass over the rows, their
// t side by side in registers (two groups of four, then up to three single values), so that
// the chains of rotations of all of them run at once.
SSGP_CLONES_UNFUSED void rotateTargets(double* Z, double* __restrict t, const double* cosines,
                                       const double* sines, uint32_t D, uint32_t m) {
  for (uint32_t o = 0; o < m; o += 8) {
    uint32_t count = m - o < 8 ? m - o : 8, full = count / 4, rest = count % 4;
    double* tt = t + o;
    double* ttail = tt + 4 * full;
    Lanes b0 = full > 0 ? loadLanes(tt) : Lanes{0, 0, 0, 0};
    Lanes b1 = full > 1 ? loadLanes(tt + 4) : Lanes{0, 0, 0, 0};
    double e0 = rest > 0 ? ttail[0] : 0, e1 = rest > 1 ? ttail[1] : 0,
           e2 = rest > 2 ? ttail[2] : 0;
    for (uint32_t k = 0; k < D; k++) {
      double c = cosines[k], s = sines[k];
      if (s == 0) continue;
      double* z = Z + (size_t)k * m + o;
      double* tail = z + 4 * full;
      if (full > 0) {
        Lanes a = loadLanes(z);
        storeLanes(z, c * a + s * b0);
        b0 = c * b0 - s * a;
      }
      if (full > 1) {
        Lanes a = loadLanes(z + 4);
        storeLanes(z + 4, c * a + s * b1);
        b1 = c * b1 - s * a;
      }
      if (rest > 0) {
        double a = tail[0];
        tail[0] = c * a + s * e0;
        e0 = c * e0 - s * a;
      }
      if (rest > 1) {
        double a = tail[1];
        tail[1] = c * a + s * e1;
        e1 = c * e1 - s * a;
      }
      if (rest > 2) {
        double a = tail[2];
        tail[2] = c * a + s * e2;
        e2 = c * e2 - s * a;
      }
    }
    if (full > 0) storeLanes(tt, b0);
    if (full > 1) storeLanes(tt + 4, b1);
    if (rest > 0) ttail[0] = e0;
    if (rest > 1) ttail[1] = e1;
    if (rest > 2) ttail[2] = e2;
  }
}

// a_j := s a_j, j < n
QV_CLONES void scale(double* a, double s, uint32_t n) {
#pragma omp simd
  for (uint32_t j = 0; j < n; j++) a[j] *= s;
}

// Four 64-bit integers side by side, for the bits of Lanes.
typedef int64_t IntLanes __attribute__((vector_size(32)));

// k cos(x) of four arguments |x| <= 1e5: with q = round(x 2/pi) and r = x - q pi/2 (pi/2 in
// three parts, the first two short enough that q times them is exact for |q| < 2^27, so
// |r| <= pi/4 is accurate), cos(x) is cos r, -sin r, -cos r or sin r for q = 0, 1, 2, 3 modulo 4,
// each by its Taylor polynomial (degree 18 and 17: remainders below 1e-20 on |r| <= pi/4).
static QV_INLINE Lanes scaledCosineLanes(Lanes x, double k) {
  const double twoOverPi = 0.63661977236758134308;
  const double pio2a = 1.5707962512969970703125, pio2b = 7.5497894158615963533e-08,
               pio2c = 5.3903028581581190529e-15;
  const double shift = 6755399441055744.0;  // 1.5 2^52: adding it rounds to an integer
  Lanes t = x * twoOverPi + shift;
  Lanes q = t - shift;
  Lanes r = ((x - q * pio2a) - q * pio2b) - q * pio2c;
  Lanes z = r * r;
  // cos r = 1 - z/2! + z^2/4! - ... + z^9/18!
  Lanes cr = -1.0 / 6402373705728000.0 * z + 1.0 / 20922789888000.0;
  cr = cr * z - 1.0 / 87178291200.0;
  cr = cr * z + 1.0 / 479001600.0;
  cr = cr * z - 1.0 / 3628800.0;
  cr = cr * z + 1.0 / 40320.0;
  cr = cr * z - 1.0 / 720.0;
  cr = cr * z + 1.0 / 24.0;
  cr = cr * z - 0.5;
  cr = cr * z + 1.0;
  // sin r = r (1 - z/3! + z^2/5! - ... + z^8/17!)
  Lanes sr = 1.0 / 355687428096000.0 * z - 1.0 / 1307674368000.0;
  sr = sr * z + 1.0 / 6227020800.0;
  sr = sr * z - 1.0 / 39916800.0;
  sr = sr * z + 1.0 / 362880.0;
  sr = sr * z - 1.0 / 5040.0;
  sr = sr * z + 1.0 / 120.0;
  sr = sr * z - 1.0 / 6.0;
  sr = sr * z * r + r;
  // the quadrant: q modulo 4, the low bits of t = shift + q (the shift's are zeros); sin r in
  // the odd quadrants, negated in quadrants 1 and 2
  IntLanes bits;
  std::memcpy(&bits, &t, sizeof bits);
  IntLanes quadrant = bits & 3;
  Lanes v = (quadrant & 1) != 0 ? sr : cr;
  Lanes negated = -v;
  v = ((quadrant + 1) & 2) != 0 ? negated : v;
  return k * v;
}

// res_j = k cos(a_j), four at a time by scaledCosineLanes (the last few through a padded group).
// Arguments beyond +-1e5 or not numbers take std::cos for the whole block.
QV_CLONES void scaledCosine(double* res, const double* a, double k, uint32_t n) {
  bool inRange = true;
  for (uint32_t j = 0; j < n; j++) inRange &= std::fabs(a[j]) <= 1e5;
  if (!inRange) {
    for (uint32_t i = 0; i < n; i++) res[i] = k * std::cos(a[i]);
    return;
  }
  uint32_t j = 0;
  for (; j + 4 <= n; j += 4) storeLanes(res + j, scaledCosineLanes(loadLanes(a + j), k));
  if (j == n) return;
  double last[4] = {0, 0, 0, 0};
  for (uint32_t i = j; i < n; i++) last[i - j] = a[i];
  storeLanes(last, scaledCosineLanes(loadLanes(last), k));
  for (uint32_t i = j; i < n; i++) res[i] = last[i - j];
}

}  // namespace SsgpVector
