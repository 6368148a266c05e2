// Vector and matrix kernels of the LWPR hot paths, on raw row-major blocks of
// doubles. Matrices are n x n; a packed upper-triangular matrix U stores its
// rows one after the other, row i holding U(i,i) .. U(i,n-1), n(n+1)/2 values.
// The kernels take their sums in whatever order vectorises best, so their
// results differ from the strict left-to-right sums in the last bits only.
#pragma once

#include <cstdint>

namespace LwprVector {

// Number of values of a row-packed upper-triangular n x n matrix: n(n+1)/2.
inline uint32_t packedSize(uint32_t n) { return n * (n + 1) / 2; }

// a . b = sum_i a_i b_i
double dot(const double* a, const double* b, uint32_t n);

// res = a - b
void subtract(double* res, const double* a, const double* b, uint32_t n);

// z = x - c, returning z . u
double subtractDot(double* z, const double* x, const double* c, const double* u, uint32_t n);

// z = z - s p, returning z . u
double deflateDot(double* z, double s, const double* p, const double* u, uint32_t n);

// res_i = a_i b_i
void multiply(double* res, const double* a, const double* b, uint32_t n);

// res = res + s a
void addScaled(double* res, const double* a, double s, uint32_t n);

// Whether a_i s > limit for some i
bool anyAbove(const double* a, double s, double limit, uint32_t n);

// l_i = clamp(l_i - clamp(step t_i, 0.1), 10), clamp(x, c) = min(max(x, -c), c) (a NaN stays),
// then rates_i = exp(l_i) to within a few units in the last place of std::exp
void clampedStepExp(double* l, double* rates, const double* t, double step, uint32_t n);

// a_i = a_i max(1 - tm c_i, 0) - tm r_i
void decay(double* a, const double* c, const double* r, double tm, uint32_t n);

// rowSquares_i = sum_j M(i,j)^2 of the n x n M, returning max_ij |M(i,j)| (taken as
// std::max(m, |M(i,j)|) from m = |M(0,0)| on: a NaN there stays, one elsewhere is passed over)
double rowSquaresMax(double* rowSquares, const double* M, uint32_t n);

// The metric's slopes, upper triangles of n x n matrices (0 below): for r >= q
// dw(q,r) = a_q z_r, dJ2(q,r) = scale dJ2(q,r), dJ(q,r) = dJ1dw dw(q,r) + share dJ2(q,r)
void metricSlopeRows(double* dw, double* dJ2, double* dJ, const double* a, const double* z,
                     double scale, double dJ1dw, double share, uint32_t n);

// The metric's curvature C for the n x n M, D: for r >= q
//   common := dJ1dw (dw(q,r)^2 / w - w z_r^2) + share (twoPenalty (2 D(q,q) + (2 rowSquares_q
//             + 2 M(q,r)^2))),
//   C(r,q) = common, C(q,r) = common + d2J1dw2 square with square = dw(q,r)^2 (elementwise) or
//   -w dw(q,r) sum_{q<=k<=r} zMz_k (sums: room for n values)
void metricCurvature(double* C, const double* dw, const double* z, const double* zMz,
                     const double* M, const double* D, const double* rowSquares, double* sums,
                     double w, double dJ1dw, double d2J1dw2, double share, double twoPenalty,
                     bool elementwise, uint32_t n);

// res = M z
void matVec(double* res, const double* M, const double* z, uint32_t n);

// res = A B
void matMul(double* res, const double* A, const double* B, uint32_t n);

// res(i,j) = (A B)(i,j) for j >= i; below the diagonal 0 or the sum itself
void matMulUpperPart(double* res, const double* A, const double* B, uint32_t n);

// res = A B and res2 = A B2 for upper-triangular B2 (lower triangle of zeros)
void matMul2(double* res, double* res2, const double* A, const double* B, const double* B2,
             uint32_t n);

// res = a B for a row a and upper-triangular B (its lower triangle holds zeros)
void rowTimesUpper(double* res, const double* a, const double* B, uint32_t n);

// res = A B where B is upper triangular (its lower triangle holds zeros)
void matMulUpperRight(double* res, const double* A, const double* B, uint32_t n);

// res = A B where A is upper triangular (its lower triangle holds zeros)
void matMulUpperLeft(double* res, const double* A, const double* B, uint32_t n);

// res = M'M, the upper half summed and mirrored
void gram(double* res, const double* M, uint32_t n);

// U = packed upper factor of D with D = U'U (Cholesky), a negative pivot taken as 0 (D is
// then not U'U); false unless every pivot is positive and finite
bool packedFactor(double* U, const double* D, uint32_t n);

// Values of an upper-triangular n x n matrix kept in blocks of 4 rows: block g holds, for
// every column j >= 4g, the 4 values U(4g .. 4g+3, j) (zeros beyond the matrix or below its
// diagonal): sum_g 4 (n - 4g).
uint32_t blockedSize(uint32_t n);

// B = the row-packed upper-triangular U kept in blocks of 4 rows, value e at B[e stride]
void packBlocks(double* B, uint32_t stride, const double* U, uint32_t n);

// The distances of a group of 4 fields at x, lane l for field l of the group: z := x - c
// (c and z n lanes of 4, lane l field l's); d_l = -1 when lowest_l > 0 and lowest_l |z_l|^2 >
// limit (|z_l|^2 finite), otherwise |U_l z_l|^2 for U_l kept in blocks of 4 rows (B: every
// value of a field's blocks as 4 lanes), block by block (each adds the squares of its 4 rows
// of U z), or, as soon as the sum exceeds limit, that partial sum (a lower bound of the
// whole). Lanes outside the bits of `lanes' are not computed (d_l is then 0).
void groupDistances(double* d, double* z, const double* x, const double* c, const double* lowest,
                    const double* B, uint32_t n, double limit, uint32_t lanes);

// The scores of 4 fields side by side (lane l for field l; every value n lanes of 4, s_r at
// s + 4 r): s_0 = (x - mean) . u_0, s_r = (z - s_r-1 p_r-1) . u_r for r < R, the deflated
// inputs left in z; u_r at rows + 8 r n, p_r at rows + (8 r + 4) n. Lane by lane the sums of
// subtractDot and deflateDot.
void groupScores(double* s, double* z, const double* x, const double* mean, const double* rows,
                 int32_t R, uint32_t n);

}  // namespace LwprVector
