// Vector and matrix kernels of the LWPR hot paths. Every kernel is built for
// plain x86-64 and for processors with FMA (and so AVX); the loader picks the
// version the processor runs (GCC function clones), so the program runs on any
// x86-64 and uses the wider vectors where they exist.
#include "src/lwpr/lwpr_vector.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "src/array/lanes.h"

namespace LwprVector {

// Offset of row i in a packed upper-triangular n x n matrix: i n - i(i-1)/2.
static QV_INLINE uint32_t rowOffset(uint32_t i, uint32_t n) { return i * n - i * (i - 1) / 2; }

using QV::Lanes;
using QV::loadLanes;
using QV::storeLanes;

// a . b = sum_i a_i b_i
QV_CLONES double dot(const double* a, const double* b, uint32_t n) {
  double s = 0;
#pragma omp simd reduction(+ : s)
  for (uint32_t i = 0; i < n; i++) s += a[i] * b[i];
  return s;
}

// res = a - b
QV_CLONES void subtract(double* __restrict res, const double* a, const double* b, uint32_t n) {
#pragma omp simd
  for (uint32_t i = 0; i < n; i++) res[i] = a[i] - b[i];
}

// The sum of a 4-wide vector loop's lanes, the loop's tail added into lane 0 (first):
// (((0 + first) + acc_1) + acc_2) + acc_3, the order in which a vectorised reduction sums.
static QV_INLINE double laneSum(double first, Lanes acc) {
  double s = 0;
  s += first;
  s += acc[1];
  s += acc[2];
  s += acc[3];
  return s;
}

// z = a - s p, returning z . u: 4 values at a time, the tail into lane 0 (a may be z; s = 1
// gives a - p exactly, so that one loop serves the centring and the deflations)
static QV_INLINE double scaledDifferenceDot(double* z, const double* a, double s, const double* p,
                                              const double* u, uint32_t n) {
  Lanes acc = {0, 0, 0, 0};
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Lanes d = loadLanes(a + i) - s * loadLanes(p + i);
    storeLanes(z + i, d);
    acc += d * loadLanes(u + i);
  }
  double first = acc[0];
  for (; i < n; i++) {
    z[i] = a[i] - s * p[i];
    first += z[i] * u[i];
  }
  return laneSum(first, acc);
}

// z = x - c, returning z . u
QV_CLONES double subtractDot(double* __restrict z, const double* x, const double* c,
                               const double* u, uint32_t n) {
  return scaledDifferenceDot(z, x, 1, c, u, n);
}

// z = z - s p, returning z . u
QV_CLONES double deflateDot(double* __restrict z, double s, const double* p, const double* u,
                              uint32_t n) {
  return scaledDifferenceDot(z, z, s, p, u, n);
}

// res_i = a_i b_i
QV_CLONES void multiply(double* __restrict res, const double* a, const double* b, uint32_t n) {
#pragma omp simd
  for (uint32_t i = 0; i < n; i++) res[i] = a[i] * b[i];
}

// res = res + s a
QV_CLONES void addScaled(double* __restrict res, const double* __restrict a, double s,
                           uint32_t n) {
#pragma omp simd
  for (uint32_t i = 0; i < n; i++) res[i] += s * a[i];
}

// Whether a_i s > limit for some i: counts them all (no early exit, so that the loop vectorises)
QV_CLONES bool anyAbove(const double* __restrict a, double s, double limit, uint32_t n) {
  uint32_t count = 0;
#pragma omp simd reduction(+ : count)
  for (uint32_t i = 0; i < n; i++) count += a[i] * s > limit ? 1 : 0;
  return count > 0;
}

// exp(x) = 2^k exp(r) for |x| <= 700, with k = round(x / ln 2) and r = x - k ln 2 (|r| <= 0.35,
// ln 2 in two parts so that r is exact), exp(r) by its Taylor polynomial of degree 13
// (remainder below 1e-17 relative) and 2^k built in the exponent bits
static QV_INLINE double fastExp(double x) {
  const double log2e = 1.4426950408889634, ln2hi = 0.6931471805598903,
               ln2lo = 5.497923018708371e-14;
  const double shift = 6755399441055744.0;       // 1.5 2^52: adding it rounds to an integer
  const int64_t shiftBits = 0x4338000000000000;  // the bits of shift
  double t = x * log2e + shift;
  double k = t - shift;
  double r = (x - k * ln2hi) - k * ln2lo;
  // Estrin's scheme: pairs c_2i + c_2i+1 r, then pairs of those in r^2, r^4, r^8 (c_i = 1/i!),
  // a chain of 5 steps instead of 13
  double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
  double q0 = 1.0 + r, q1 = 0.5 + r * (1.0 / 6.0), q2 = 1.0 / 24.0 + r * (1.0 / 120.0);
  double q3 = 1.0 / 720.0 + r * (1.0 / 5040.0), q4 = 1.0 / 40320.0 + r * (1.0 / 362880.0);
  double q5 = 1.0 / 3628800.0 + r * (1.0 / 39916800.0);
  double q6 = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
  double s0 = q0 + q1 * r2, s1 = q2 + q3 * r2, s2 = q4 + q5 * r2;
  double t0 = s0 + s1 * r4, t1 = s2 + q6 * r4;
  double p = t0 + t1 * r8;
  // 2^k: k + 1023 in the exponent field; t holds k in its low bits (t = shift + k)
  int64_t tBits;
  std::memcpy(&tBits, &t, sizeof t);
  int64_t bits = (tBits - shiftBits + 1023) << 52;
  double scale;
  std::memcpy(&scale, &bits, sizeof scale);
  return p * scale;
}

// x limited to [-c, c], a NaN kept: min(max(x, -c), c) as std::min and std::max take it
static QV_INLINE double clamp(double x, double c) {
  double low = x < -c ? -c : x;
  return c < low ? c : low;
}

// l_i = clamp(l_i - clamp(step t_i, 0.1), 10) in [-10, 10] unless a NaN, so that their sum is
// a number unless one is NaN; then rates_i = exp(l_i): fastExp, or std::exp for all once a NaN
// is met
QV_CLONES void clampedStepExp(double* __restrict l, double* __restrict rates,
                                const double* __restrict t, double step, uint32_t n) {
  double sum = 0;
#pragma omp simd reduction(+ : sum)
  for (uint32_t i = 0; i < n; i++) {
    l[i] = clamp(l[i] - clamp(step * t[i], 0.1), 10);
    sum += l[i];
  }
  if (!(sum == sum)) {
    for (uint32_t i = 0; i < n; i++) rates[i] = std::exp(l[i]);
    return;
  }
#pragma omp simd
  for (uint32_t i = 0; i < n; i++) rates[i] = fastExp(l[i]);
}

// a_i = a_i max(1 - tm c_i, 0) - tm r_i
QV_CLONES void decay(double* __restrict a, const double* __restrict c, const double* __restrict r,
                       double tm, uint32_t n) {
#pragma omp simd
  for (uint32_t i = 0; i < n; i++) {
    double keep = 1 - c[i] * tm;
    a[i] = a[i] * (keep < 0 ? 0 : keep) - r[i] * tm;
  }
}

// rowSquares_i = M_i . M_i; the largest |M(i,j)| in 4 lanes, each m := (m < |x|) ? |x| : m
// (std::max(m, |x|)) from m = |M(0,0)|, the lanes combined the same way
QV_CLONES double rowSquaresMax(double* __restrict rowSquares, const double* __restrict M,
                                 uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    const double* Mi = M + i * n;
    double s = 0;
#pragma omp simd reduction(+ : s)
    for (uint32_t j = 0; j < n; j++) s += Mi[j] * Mi[j];
    rowSquares[i] = s;
  }
  double first = std::fabs(M[0]);
  Lanes lane = {first, first, first, first};
  uint32_t nn = n * n, k = 0;
  for (; k + 4 <= nn; k += 4) {
    Lanes x = loadLanes(M + k);
    Lanes a = x < 0 ? -x : x;  // |x|, a NaN kept
    lane = lane < a ? a : lane;
  }
  double m = lane[0];
  for (uint32_t c = 1; c < 4; c++) m = m < lane[c] ? lane[c] : m;
  for (; k < nn; k++) {
    double a = std::fabs(M[k]);
    m = m < a ? a : m;
  }
  return m;
}

// Row by row: 0 left of the diagonal; dw := a_q z, dJ2 scaled, dJ := dJ1dw dw + share dJ2 on it
// and right of it
QV_CLONES void metricSlopeRows(double* __restrict dw, double* __restrict dJ2,
                                 double* __restrict dJ, const double* __restrict a,
                                 const double* __restrict z, double scale, double dJ1dw,
                                 double share, uint32_t n) {
  for (uint32_t q = 0; q < n; q++, dw += n, dJ2 += n, dJ += n) {
    for (uint32_t r = 0; r < q; r++) dw[r] = dJ2[r] = dJ[r] = 0;
    double aq = a[q];
#pragma omp simd
    for (uint32_t r = q; r < n; r++) {
      dw[r] = aq * z[r];
      dJ2[r] *= scale;
      dJ[r] = dJ1dw * dw[r] + share * dJ2[r];
    }
  }
}

// Row by row: the running sums of zMz first (left to right), then common and C(q,r) on and
// right of the diagonal in one pass, common kept in sums for the mirror below the diagonal
QV_CLONES void metricCurvature(double* __restrict C, const double* __restrict dw,
                                 const double* __restrict z, const double* __restrict zMz,
                                 const double* __restrict M, const double* __restrict D,
                                 const double* __restrict rowSquares, double* __restrict sums,
                                 double w, double dJ1dw, double d2J1dw2, double share,
                                 double twoPenalty, bool elementwise, uint32_t n) {
  double perW = 1 / w;
  for (uint32_t q = 0; q < n; q++) {
    const double* dwq = dw + q * n;
    const double* Mq = M + q * n;
    double* Cq = C + q * n;
    double Dqq = D[q * n + q], rs = rowSquares[q];
    // square := dwdM(q,r)^2, or -w dwdM(q,r) sum_{q<=k<=r} zMz_k with the sums in sums
    double running = 0;
    if (!elementwise)
      for (uint32_t r = q; r < n; r++) sums[r] = running += zMz[r];
#pragma omp simd
    for (uint32_t r = q; r < n; r++) {
      double d2w = dwq[r] * dwq[r] * perW - w * z[r] * z[r];
      double d2J2 = twoPenalty * (2 * Dqq + (2 * rs + 2 * Mq[r] * Mq[r]));
      double common = dJ1dw * d2w + share * d2J2;
      double square = elementwise ? dwq[r] * dwq[r] : (-w * dwq[r]) * sums[r];
      Cq[r] = common + d2J1dw2 * square;
      sums[r] = common;
    }
    for (uint32_t r = q + 1; r < n; r++) C[r * n + q] = sums[r];
  }
}

// res = M z: res_i = M_i . z
QV_CLONES void matVec(double* __restrict res, const double* M, const double* z, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    const double* Mi = M + i * n;
    double s = 0;
#pragma omp simd reduction(+ : s)
    for (uint32_t j = 0; j < n; j++) s += Mi[j] * z[j];
    res[i] = s;
  }
}

// Which factors of a product are upper triangular, their lower triangles holding zeros.
enum Shape { full = 0, upperA = 1, upperB = 2 };

// One tile of a product: res(i0 + r, j0 + c) = sum_{k0 <= k < k1} A(i0 + r, k) B(k, j0 + c)
// for r < Rows, c < 4 Vecs, with A(i, k) at A[i rowStep + k colStep]; the Rows x Vecs lanes of
// sums stay in registers while the rows of B stream past, each sum taken in the order of k.
template <int Rows, int Vecs>
static QV_INLINE void tile(double* __restrict res, const double* __restrict A, uint32_t rowStep,
                             uint32_t colStep, const double* __restrict B, uint32_t n, uint32_t i0,
                             uint32_t j0, uint32_t k0, uint32_t k1) {
  Lanes acc[Rows][Vecs];
  #pragma GCC unroll 4
  for (int r = 0; r < Rows; r++)
    #pragma GCC unroll 4
    for (int v = 0; v < Vecs; v++) acc[r][v] = Lanes{0, 0, 0, 0};
  for (uint32_t k = k0; k < k1; k++) {
    const double* b = B + k * n + j0;
    Lanes row[Vecs];
    #pragma GCC unroll 4
    for (int v = 0; v < Vecs; v++) row[v] = loadLanes(b + 4 * v);
    #pragma GCC unroll 4
    for (int r = 0; r < Rows; r++) {
      double a = A[(i0 + r) * rowStep + k * colStep];
      #pragma GCC unroll 4
      for (int v = 0; v < Vecs; v++) acc[r][v] += a * row[v];
    }
  }
  #pragma GCC unroll 4
  for (int r = 0; r < Rows; r++)
    #pragma GCC unroll 4
    for (int v = 0; v < Vecs; v++) storeLanes(res + (i0 + r) * n + j0 + 4 * v, acc[r][v]);
}

// One column of a product: res(i0 + r, j) = sum_{k0 <= k < k1} A(i0 + r, k) B(k, j), r < Rows.
template <int Rows>
static QV_INLINE void column(double* __restrict res, const double* __restrict A, uint32_t rowStep,
                               uint32_t colStep, const double* __restrict B, uint32_t n, uint32_t i0,
                               uint32_t j, uint32_t k0, uint32_t k1) {
  double acc[Rows] = {};
  for (uint32_t k = k0; k < k1; k++) {
    double b = B[k * n + j];
    #pragma GCC unroll 4
    for (int r = 0; r < Rows; r++) acc[r] += A[(i0 + r) * rowStep + k * colStep] * b;
  }
  #pragma GCC unroll 4
  for (int r = 0; r < Rows; r++) res[(i0 + r) * n + j] = acc[r];
}

// Rows i0 .. i0+Rows-1 of res = A B from column jFrom on, in tiles of 8, 4 and 1 columns; k
// starts at i0 where A is upper triangular and ends after a tile's last column where B is.
// Where B is full a last tile of 8 or 4 columns ending at n takes the 5 to 7 or 1 to 3
// columns left (the columns it shares with the tile before come out as the same sums; those
// left of jFrom, as sums too).
template <int Rows>
static QV_INLINE void tileRows(double* res, const double* A, uint32_t rowStep, uint32_t colStep,
                                 const double* B, uint32_t n, uint32_t i0, int shape,
                                 uint32_t jFrom) {
  uint32_t k0 = (shape & upperA) ? i0 : 0;
  bool cut = shape & upperB;  // k ends after the tile's last column
  uint32_t j = jFrom;
  for (; j + 8 <= n; j += 8)
    tile<Rows, 2>(res, A, rowStep, colStep, B, n, i0, j, k0, cut && j + 8 < n ? j + 8 : n);
  if (j + 4 < n && !cut && n >= 8) {
    tile<Rows, 2>(res, A, rowStep, colStep, B, n, i0, n - 8, k0, n);
    j = n;
  }
  for (; j + 4 <= n; j += 4)
    tile<Rows, 1>(res, A, rowStep, colStep, B, n, i0, j, k0, cut && j + 4 < n ? j + 4 : n);
  if (j < n && !cut && n >= 4) {
    tile<Rows, 1>(res, A, rowStep, colStep, B, n, i0, n - 4, k0, n);
    j = n;
  }
  for (; j < n; j++) column<Rows>(res, A, rowStep, colStep, B, n, i0, j, k0, cut ? j + 1 : n);
}

// res = A B for n x n matrices of the given shape, four rows at a time; with upperResult
// only the columns j >= i of row i are needed (the others of a group of rows come out as
// sums too, the rest are 0). Where A is full a last group of 4 rows ending at n takes the
// 1 to 3 rows left (the rows it shares with the group before come out as the same sums).
static QV_INLINE void product(double* res, const double* A, uint32_t rowStep, uint32_t colStep,
                                const double* B, uint32_t n, int shape, bool upperResult) {
  uint32_t i = 0;
  bool last = false;
  while (i + 4 <= n) {
    uint32_t jFrom = upperResult ? i : 0;
    for (uint32_t r = i; r < i + 4; r++)
      for (uint32_t j = 0; j < jFrom; j++) res[r * n + j] = 0;
    tileRows<4>(res, A, rowStep, colStep, B, n, i, shape, jFrom);
    if (last) return;
    i += 4;
    if (i < n && i + 4 > n && n >= 4 && !(shape & upperA)) {
      i = n - 4;
      last = true;
    }
  }
  for (; i < n; i++) {
    uint32_t jFrom = upperResult ? i : 0;
    for (uint32_t j = 0; j < jFrom; j++) res[i * n + j] = 0;
    tileRows<1>(res, A, rowStep, colStep, B, n, i, shape, jFrom);
  }
}

// res = A B
QV_CLONES void matMul(double* res, const double* A, const double* B, uint32_t n) {
  product(res, A, n, 1, B, n, full, false);
}

// res = A B and res2 = A B2 for upper-triangular B2
QV_CLONES void matMul2(double* res, double* res2, const double* A, const double* B,
                         const double* B2, uint32_t n) {
  product(res, A, n, 1, B, n, full, false);
  product(res2, A, n, 1, B2, n, upperB, false);
}

// res(i,j) = (A B)(i,j) for j >= i, the rest of a group of four rows as sums too, 0 below
QV_CLONES void matMulUpperPart(double* res, const double* A, const double* B, uint32_t n) {
  product(res, A, n, 1, B, n, full, true);
}

// res = a B for upper-triangular B: res_j = sum_{k<=j} a_k B(k,j)
QV_CLONES void rowTimesUpper(double* res, const double* a, const double* B, uint32_t n) {
  tileRows<1>(res, a, 0, 1, B, n, 0, upperB, 0);
}

// res = A B for upper-triangular B: res(i,j) = sum_{k<=j} A(i,k) B(k,j)
QV_CLONES void matMulUpperRight(double* res, const double* A, const double* B, uint32_t n) {
  product(res, A, n, 1, B, n, upperB, false);
}

// res = A B for upper-triangular A: res(i,j) = sum_{k>=i} A(i,k) B(k,j)
QV_CLONES void matMulUpperLeft(double* res, const double* A, const double* B, uint32_t n) {
  product(res, A, n, 1, B, n, upperA, false);
}

// res = M'M: res(i,j) = sum_k M(k,i) M(k,j) (M'(i,k) = M(k,i)) for j >= i, then mirrored
QV_CLONES void gram(double* res, const double* M, uint32_t n) {
  product(res, M, 1, n, M, n, full, true);
  for (uint32_t i = 0; i < n; i++)
    for (uint32_t j = 0; j < i; j++) res[i * n + j] = res[j * n + i];
}

// Cholesky by rows: U_i := (D(i, i..) - sum_{k<i} U(k,i) U(k, i..)) / sqrt(max(pivot, 0)),
// where the pivot is the first entry of the bracket. The bracket is summed 8 columns at a time
// in registers (the last 1 to 3 columns as side-by-side chains), over k in order, so that every
// entry takes the same steps as a row in memory.
QV_CLONES bool packedFactor(double* __restrict U, const double* __restrict D, uint32_t n) {
  bool positive = true;
  for (uint32_t i = 0; i < n; i++) {
    double* r = U + rowOffset(i, n);
    uint32_t len = n - i, j = 0;
    for (; j + 8 <= len; j += 8) {
      Lanes low = loadLanes(D + i * n + i + j), high = loadLanes(D + i * n + i + j + 4);
      for (uint32_t k = 0; k < i; k++) {
        const double* Uk = U + rowOffset(k, n) + (i - k);  // U(k, i..)
        double a = Uk[0];
        low -= a * loadLanes(Uk + j);
        high -= a * loadLanes(Uk + j + 4);
      }
      storeLanes(r + j, low);
      storeLanes(r + j + 4, high);
    }
    for (; j + 4 <= len; j += 4) {
      Lanes low = loadLanes(D + i * n + i + j);
      for (uint32_t k = 0; k < i; k++) {
        const double* Uk = U + rowOffset(k, n) + (i - k);
        low -= Uk[0] * loadLanes(Uk + j);
      }
      storeLanes(r + j, low);
    }
    if (j < len) {  // the last 1 to 3 columns side by side, each its own chain
      uint32_t left = len - j;
      const double* d = D + i * n + i + j;
      double v0 = d[0], v1 = left > 1 ? d[1] : 0, v2 = left > 2 ? d[2] : 0;
      for (uint32_t k = 0; k < i; k++) {
        const double* Uk = U + rowOffset(k, n) + (i - k);
        double a = Uk[0];
        v0 -= a * Uk[j];
        if (left > 1) v1 -= a * Uk[j + 1];
        if (left > 2) v2 -= a * Uk[j + 2];
      }
      r[j] = v0;
      if (left > 1) r[j + 1] = v1;
      if (left > 2) r[j + 2] = v2;
    }
    double pivot = r[0];
    positive = positive && pivot > 0 && std::isfinite(pivot);
    double p = std::sqrt(pivot > 0 ? pivot : 0), perP = 1 / p;
    r[0] = p;
#pragma omp simd
    for (uint32_t j = 1; j < len; j++) r[j] *= perP;
  }
  return positive;
}

// sum_g 4 (n - 4g) over the blocks g of 4 rows
uint32_t blockedSize(uint32_t n) {
  uint32_t size = 0;
  for (uint32_t i0 = 0; i0 < n; i0 += 4) size += 4 * (n - i0);
  return size;
}

// B := for every block of rows i0 = 4g and every column j >= i0, U(i0 .. i0+3, j), value e at
// B[e stride]
void packBlocks(double* B, uint32_t stride, const double* U, uint32_t n) {
  for (uint32_t i0 = 0; i0 < n; i0 += 4)
    for (uint32_t j = i0; j < n; j++)
      for (uint32_t i = i0; i < i0 + 4; i++, B += stride)
        *B = i < n && i <= j ? U[rowOffset(i, n) + (j - i)] : 0;
}

// Lanes of 4 fields at once are compared into masks (all bits set where true).
typedef long long Mask __attribute__((vector_size(32)));

// Whether every lane of m is set.
static QV_INLINE bool allSet(Mask m) { return (m[0] & m[1] & m[2] & m[3]) != 0; }

// a * a, never fused with the addition that takes it (as four separate squares and sums are)
static QV_INLINE Lanes square(Lanes a) {
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
  return __builtin_assoc_barrier(a * a);
#else
  return a * a;
#endif
}

// The distances of a group of 4 fields side by side (lane l for field l of the group), each
// as one field's own visit computes it, so that every lane's sums take the same steps:
//   z := x - c, lane by lane (kept in z, n lanes);
//   out (-1) where lowest > 0 and lowest |z|^2 > limit (|z|^2 finite);
//   for every block of 4 rows i0 .. i0+3 of U: t_r := sum_{j >= i0} z_j U(i0 + r, j), as a sum
//   of the columns j - i0 even and one of the odd ones (8 chains side by side), and
//   d := d + t_0^2 + t_1^2 + t_2^2 + t_3^2 in that order; a lane is left, with that partial
//   sum, once d > limit, and the scan ends when every lane is left.
// Lanes outside `lanes' (bit l) are left from the start.
QV_CLONES void groupDistances(double* __restrict d, double* __restrict z, const double* x,
                              const double* c, const double* lowest, const double* B,
                              uint32_t n, double limit, uint32_t lanes) {
  const Lanes zero = {0, 0, 0, 0};
  Mask done = {(lanes & 1) ? 0 : -1, (lanes & 2) ? 0 : -1, (lanes & 4) ? 0 : -1,
               (lanes & 8) ? 0 : -1};

  // z := x - c, |z|^2 for the bound
  Lanes zz = zero;
  for (uint32_t j = 0; j < n; j++) {
    Lanes zj = x[j] - loadLanes(c + 4 * j);
    storeLanes(z + 4 * j, zj);
    zz += zj * zj;
  }

  // out := lowest > 0 and lowest |z|^2 > limit, |z|^2 finite
  Lanes low = loadLanes(lowest);
  Mask out = (low > 0) & (zz <= DBL_MAX) & (low * zz > limit) & ~done;
  done |= out;

  // d := sum over the blocks of 4 rows of |t|^2, each lane left once d > limit
  Lanes dist = zero;
  for (uint32_t i0 = 0; i0 < n && !allSet(done); i0 += 4) {
    Lanes e0 = zero, e1 = zero, e2 = zero, e3 = zero, o0 = zero, o1 = zero, o2 = zero, o3 = zero;
    uint32_t j = i0;
    for (; j + 2 <= n; j += 2, B += 32) {
      Lanes a = loadLanes(z + 4 * j), b = loadLanes(z + 4 * j + 4);
      e0 += a * loadLanes(B);
      e1 += a * loadLanes(B + 4);
      e2 += a * loadLanes(B + 8);
      e3 += a * loadLanes(B + 12);
      o0 += b * loadLanes(B + 16);
      o1 += b * loadLanes(B + 20);
      o2 += b * loadLanes(B + 24);
      o3 += b * loadLanes(B + 28);
    }
    if (j < n) {
      Lanes a = loadLanes(z + 4 * j);
      e0 += a * loadLanes(B);
      e1 += a * loadLanes(B + 4);
      e2 += a * loadLanes(B + 8);
      e3 += a * loadLanes(B + 12);
      B += 16;
    }
    Lanes next = dist + square(e0 + o0);
    next = next + square(e1 + o1);
    next = next + square(e2 + o2);
    next = next + square(e3 + o3);
    dist = done ? dist : next;
    done |= dist > limit;
  }
  for (uint32_t l = 0; l < 4; l++) d[l] = out[l] ? -1 : dist[l];
}

// Value i of a for 4 fields: a_i in every lane when Centring (a is x), else lanes 4 i .. 4 i + 3.
template <bool Centring>
static QV_INLINE Lanes minuend(const double* a, uint32_t i) {
  if (Centring) return Lanes{a[i], a[i], a[i], a[i]};
  return loadLanes(a + 4 * i);
}

// z = a - s p, returning z . u, for 4 fields side by side (a, p, u and z n lanes of 4; a is
// x, the same for every lane, when Centring): lane by lane the sums of scaledDifferenceDot,
// four partial sums over i mod 4 (the last n mod 4 terms into the first), then in order.
template <bool Centring>
static QV_INLINE Lanes groupDifferenceDot(double* __restrict z, const double* a, Lanes s,
                                          const double* p, const double* u, uint32_t n) {
  const Lanes zero = {0, 0, 0, 0};
  Lanes acc[4] = {zero, zero, zero, zero};
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    #pragma GCC unroll 4
    for (uint32_t m = 0; m < 4; m++) {
      uint32_t at = 4 * (i + m);
      Lanes d = minuend<Centring>(a, i + m) - s * loadLanes(p + at);
      storeLanes(z + at, d);
      acc[m] += d * loadLanes(u + at);
    }
  }
  for (; i < n; i++) {
    Lanes d = minuend<Centring>(a, i) - s * loadLanes(p + 4 * i);
    storeLanes(z + 4 * i, d);
    acc[0] += d * loadLanes(u + 4 * i);
  }
  Lanes sum = zero;
  sum += acc[0];
  sum += acc[1];
  sum += acc[2];
  sum += acc[3];
  return sum;
}

// The scores of 4 fields side by side, lane l for field l (values n lanes of 4, s_r at
// s + 4 r): s_0 = (x - mean) . u_0, s_r = (z - s_r-1 p_r-1) . u_r for r < R, the deflated
// inputs left in z; u_r at rows + 8 r n, p_r at rows + (8 r + 4) n.
QV_CLONES void groupScores(double* __restrict s, double* __restrict z, const double* x,
                           const double* mean, const double* rows, int32_t R, uint32_t n) {
  if (R < 1) return;
  const Lanes one = {1, 1, 1, 1};
  Lanes score = groupDifferenceDot<true>(z, x, one, mean, rows, n);
  storeLanes(s, score);
  for (int32_t r = 1; r < R; r++) {
    score = groupDifferenceDot<false>(z, z, score, rows + (8 * r - 4) * n, rows + 8 * r * n, n);
    storeLanes(s + 4 * r, score);
  }
}

}  // namespace LwprVector
