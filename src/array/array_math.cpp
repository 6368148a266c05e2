#include "array/array_math.h"

#include <cmath>

namespace QV {

// Checks that a binary element-wise operator gets equal element counts.
static void checkBinary(const arr& a, const arr& b) {
  QV_CHECK(a.elementCount == b.elementCount, "binary operator on different array dimensions ("
                                                  << a.elementCount << ", " << b.elementCount
                                                  << ")");
}

// z := f(a, b) element by element, z shaped like a.
template <class F>
static arr binary(const arr& a, const arr& b, F f) {
  checkBinary(a, b);
  arr z;
  z.resizeLike(a);
  const double *pa = a.elements, *pb = b.elements;
  for (double* pz = z.elements; pz != z.elementsEnd; ++pz, ++pa, ++pb) *pz = f(*pa, *pb);
  return z;
}

// z := f(a) element by element, z shaped like a.
template <class F>
static arr unary(const arr& a, F f) {
  arr z;
  z.resizeLike(a);
  const double* pa = a.elements;
  for (double* pz = z.elements; pz != z.elementsEnd; ++pz, ++pa) *pz = f(*pa);
  return z;
}

arr operator+(const arr& a, const arr& b) { return binary(a, b, [](double x, double y) { return x + y; }); }
arr operator-(const arr& a, const arr& b) { return binary(a, b, [](double x, double y) { return x - y; }); }
arr operator/(const arr& a, const arr& b) { return binary(a, b, [](double x, double y) { return x / y; }); }

// a := a - b in place.
arr& operator-=(arr& a, const arr& b) {
  checkBinary(a, b);
  const double* pb = b.elements;
  for (double* pa = a.elements; pa != a.elementsEnd; ++pa, ++pb) *pa -= *pb;
  return a;
}

// z(i) = a(i) - b(i).
void difference(arr& z, const arr& a, const arr& b) {
  QV_CHECK(a.elementCount == b.elementCount, "must have same size for subtracting!");
  z.resizeLike(a);
  const double *pa = a.elements, *pb = b.elements;
  for (double* pz = z.elements; pz != z.elementsEnd; ++pz, ++pa, ++pb) *pz = *pa - *pb;
}

// z(i) = a(i) * b(i).
void elementWiseProduct(arr& z, const arr& a, const arr& b) {
  QV_CHECK(a.elementCount == b.elementCount, "must have same size for element-wise multiplication!");
  z.resizeLike(a);
  const double *pa = a.elements, *pb = b.elements;
  for (double* pz = z.elements; pz != z.elementsEnd; ++pz, ++pa, ++pb) *pz = *pa * *pb;
}

// a % b: the element-wise product as a new array.
arr operator%(const arr& a, const arr& b) {
  arr z;
  elementWiseProduct(z, a, b);
  return z;
}

arr operator*(const arr& a, double x) { return unary(a, [x](double v) { return v * x; }); }
arr operator*(double x, const arr& a) { return unary(a, [x](double v) { return v * x; }); }
arr operator+(const arr& a, double x) { return unary(a, [x](double v) { return x + v; }); }
arr operator-(double x, const arr& a) { return unary(a, [x](double v) { return x - v; }); }
arr operator/(const arr& a, double x) { return unary(a, [x](double v) { return v / x; }); }
arr operator-(const arr& a) { return unary(a, [](double v) { return -v; }); }
arr log(const arr& a) { return unary(a, [](double v) { return std::log(v); }); }
arr exp(const arr& a) { return unary(a, [](double v) { return std::exp(v); }); }
arr fabs(const arr& a) { return unary(a, [](double v) { return std::fabs(v); }); }

// x when x > y, else y.
double max(double x, double y) { return x > y ? x : y; }

// Sum of all elements, from the last to the first.
double sum(const arr& a) {
  double s = 0;
  for (const double* p = a.elementsEnd; p != a.elements;) s += *--p;
  return s;
}

// Sum of squares, from the last element to the first.
double sumOfSquares(const arr& a) {
  double s = 0;
  for (const double* p = a.elementsEnd; p != a.elements;) {
    --p;
    s += *p * *p;
  }
  return s;
}

// Euclidean norm.
double norm(const arr& a) { return std::sqrt(sumOfSquares(a)); }

// sum_i a(i) b(i), from the last element to the first.
double scalarProduct(const arr& a, const arr& b) {
  QV_CHECK(a.elementCount == b.elementCount, "scalar product on different array dimensions ("
                                                  << a.elementCount << ", " << b.elementCount
                                                  << ")");
  double s = 0;
  for (uint32_t i = a.elementCount; i-- > 0;) s += a.elements[i] * b.elements[i];
  return s;
}

// sum_ij g(i,j) a(i) b(j), rows then columns in increasing order.
double scalarProduct(const arr& g, const arr& a, const arr& b) {
  QV_CHECK(a.elementCount == b.elementCount && g.dimensionCount == 2 &&
               g.extent0 == a.elementCount && g.extent1 == b.elementCount,
           "scalar product on different array dimensions (" << a.elementCount << ", "
                                                            << b.elementCount << ")");
  double s = 0;
  const double* pg = g.elements;
  for (uint32_t i = 0; i < a.elementCount; i++)
    for (uint32_t j = 0; j < b.elementCount; j++) s += *pg++ * a.elements[i] * b.elements[j];
  return s;
}

// (a - b)^T g (a - b), with d = a - b formed on the fly (no temporary array).
double weightedSquaredDistance(const arr& g, const arr& a, const arr& b) {
  uint32_t n = a.elementCount;
  QV_CHECK(n == b.elementCount, "must have same size for subtracting!");
  QV_CHECK(g.dimensionCount == 2 && g.extent0 == n && g.extent1 == n,
           "scalar product on different array dimensions (" << n << ", " << n << ")");
  // s := sum_i sum_j g(i,j) d(i) d(j), rows then columns in increasing order
  double s = 0;
  const double* pg = g.elements;
  for (uint32_t i = 0; i < n; i++) {
    double di = a.elements[i] - b.elements[i];
    for (uint32_t j = 0; j < n; j++) s += *pg++ * di * (a.elements[j] - b.elements[j]);
  }
  return s;
}

// The matrix/vector product with its fixed order of shape rules.
void innerProduct(arr& z, const arr& a, const arr& b) {
  // matrix times matrix
  if (a.dimensionCount == 2 && b.dimensionCount == 2) {
    QV_CHECK(a.extent1 == b.extent0, "wrong dimensions for inner product");
    uint32_t I = a.extent0, K = a.extent1, J = b.extent1;
    z.resize(I, J);
    z.zeroBytes();
    for (uint32_t i = 0; i < I; i++)
      for (uint32_t j = 0; j < J; j++) {
        double* zij = z.elements + i * J + j;
        for (uint32_t k = 0; k < K; k++) *zij += a.elements[i * K + k] * b.elements[k * J + j];
      }
    return;
  }
  // matrix times vector
  if (a.dimensionCount == 2 && b.dimensionCount == 1) {
    QV_CHECK(a.extent1 == b.extent0, "wrong dimensions for inner product");
    uint32_t I = a.extent0, K = a.extent1;
    z.resize(I);
    for (uint32_t i = 0; i < I; i++) {
      double s = 0;
      for (uint32_t k = 0; k < K; k++) s += a.elements[i * K + k] * b.elements[k];
      z.elements[i] = s;
    }
    return;
  }
  // vector times row: the outer product
  if (a.dimensionCount == 1 && b.dimensionCount == 2 && b.extent0 == 1) {
    QV_CHECK(a.extent0 == b.extent1, "wrong dimensions for inner product");
    z.resize(a.extent0, b.extent1);
    for (uint32_t i = 0; i < a.extent0; i++)
      for (uint32_t j = 0; j < b.extent1; j++) z(i, j) = a(i) * b(0, j);
    return;
  }
  // vector times matrix
  if (a.dimensionCount == 1 && b.dimensionCount == 2) {
    QV_CHECK(a.extent0 == b.extent0, "wrong dimensions for inner product");
    uint32_t K = b.extent0, J = b.extent1;
    z.resize(J);
    for (uint32_t j = 0; j < J; j++) {
      double s = 0;
      for (uint32_t k = 0; k < K; k++) s += a.elements[k] * b.elements[k * J + j];
      z.elements[j] = s;
    }
    return;
  }
  // vector times a one-element vector: scaling
  if (a.dimensionCount == 1 && b.dimensionCount == 1 && b.elementCount == 1) {
    z.resize(a.elementCount);
    for (uint32_t i = 0; i < a.elementCount; i++) z.elements[i] = a.elements[i] * b.elements[0];
    return;
  }
  if (!(a.dimensionCount == 1 && b.dimensionCount == 1))
    QV_HALT("inner product - not yet implemented for these dimensions");
  QV_HALT("what do you want? scalar product or element wise multiplication?");
}

// a * b: the inner product as a new array.
arr operator*(const arr& a, const arr& b) {
  arr z;
  innerProduct(z, a, b);
  return z;
}

// z := a transposed (a vector becomes a 1 x n row).
void transpose(arr& z, const arr& a) {
  QV_CHECK(a.dimensionCount <= 2, "can only transpose up to 2D arrays");
  if (a.dimensionCount == 2) {
    z.resize(a.extent1, a.extent0);
    for (uint32_t i = 0; i < a.extent1; i++)
      for (uint32_t j = 0; j < a.extent0; j++)
        z.elements[i * a.extent0 + j] = a.elements[j * a.extent1 + i];
    return;
  }
  if (a.dimensionCount == 1) {
    z = a;
    z.reshape(1, a.elementCount);
    return;
  }
  QV_HALT("transpose not implemented for this dims");
}

// ~a: the transposed array.
arr operator~(const arr& a) {
  arr z;
  transpose(z, a);
  return z;
}

}  // namespace QV
