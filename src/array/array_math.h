// Arithmetic on arrays of doubles: element-wise and scalar operators,
// reductions, the inner product with its shape rules, and transposition.
#pragma once

#include "array/array.h"

namespace QV {

typedef Array<double> arr;

// element-wise between arrays (shape of the left operand)
arr operator+(const arr& a, const arr& b);
arr operator-(const arr& a, const arr& b);
arr operator/(const arr& a, const arr& b);
arr& operator-=(arr& a, const arr& b);
arr operator%(const arr& a, const arr& b);  // element-wise product

// z(i) = a(i) - b(i)
void difference(arr& z, const arr& a, const arr& b);
// z(i) = a(i) * b(i)
void elementWiseProduct(arr& z, const arr& a, const arr& b);

// with a scalar
arr operator*(const arr& a, double x);
arr operator*(double x, const arr& a);
arr operator+(const arr& a, double x);
arr operator-(double x, const arr& a);
arr operator/(const arr& a, double x);

// unary
arr operator-(const arr& a);
arr log(const arr& a);
arr exp(const arr& a);
arr fabs(const arr& a);
double max(double x, double y);

// reductions, summed from the last element to the first
double sum(const arr& a);
double sumOfSquares(const arr& a);
double norm(const arr& a);
double scalarProduct(const arr& a, const arr& b);
double scalarProduct(const arr& g, const arr& a, const arr& b);
double weightedSquaredDistance(const arr& g, const arr& a, const arr& b);

// products and transposition
void innerProduct(arr& z, const arr& a, const arr& b);
arr operator*(const arr& a, const arr& b);
void transpose(arr& z, const arr& a);
arr operator~(const arr& a);

}  // namespace QV
