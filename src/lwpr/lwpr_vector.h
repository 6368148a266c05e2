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

// res = a - b, returning |a - b|^2
double subtractSquaredNorm(double* res, const double* a, const double* b, uint32_t n);

// res = res + s a
void addScaled(double* res, const double* a, double s, uint32_t n);

// res_i = exp(a_i), to within a few units in the last place of std::exp
void exponential(double* res, const double* a, uint32_t n);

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

// res = A B of two upper-triangular matrices (lower triangles of zeros; so is res's)
void matMulUpperUpper(double* res, const double* A, const double* B, uint32_t n);

// res = M'M, the upper half summed and mirrored
void gram(double* res, const double* M, uint32_t n);

// U = packed upper factor of D with D = U'U (Cholesky); false unless every pivot is
// positive and finite
bool packedFactor(double* U, const double* D, uint32_t n);

// |U^-1|_F^2 = trace(D^-1) for the packed factor U of D, with an n x n scratch block
double packedInverseSquaredNorm(const double* U, uint32_t n, double* scratch);

// Values of an upper-triangular n x n matrix kept by columns, column j holding U(0..j, j)
// padded with zeros to a multiple of 4 values: sum_j 4 ceil((j + 1) / 4).
uint32_t columnPackedSize(uint32_t n);

// C = the row-packed upper-triangular U kept by padded columns
void packColumns(double* C, const double* U, uint32_t n);

// |U z|^2 for U kept by padded columns: t := sum_j z_j U(., j) (t has room for n rounded up
// to 4), then |t|^2
double columnPackedSquaredNorm(const double* C, const double* z, uint32_t n, double* t);

}  // namespace LwprVector
