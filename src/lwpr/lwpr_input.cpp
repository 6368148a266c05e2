// The inputs of learning and prediction: the check that they are finite, their
// division by the divisors, and the learning of divisors from a batch.
#include <cmath>

#include "src/lwpr/lwpr.h"
#include "std/check.h"

using QV::arr;

static const char* const unit = "src/lwpr";

// Halts when a value of the input x (or of its divided form xn) or of the targets y (may be
// null) is not a finite number, naming the call, the value, its column and its row.
void LwprModel::checkFinite(const arr& x, const arr& xn, const arr* y, const char* call) {
  const arr* arrays[] = {&x, &xn, y};
  const char* names[] = {"input", "divided input", "target"};
  for (int a = 0; a < 3; a++) {
    if (!arrays[a]) continue;
    const arr& v = *arrays[a];
    uint32_t width = v.nd() == 2 ? v.d1() : v.N();
    for (uint32_t i = 0; i < v.N(); i++) {
      if (std::isfinite(v.elements[i])) continue;
      uint32_t row = i / width, column = i % width;
      if (a == 1)
        QV_HALT_AT(unit, "LWPR " << call << ": input " << column << " of row " << row << ", "
                                 << x.elements[i] << ", divided by its divisor "
                                 << normalization(column) << " is " << v.elements[i]);
      QV_HALT_AT(unit, "LWPR " << call << ": " << names[a] << ' ' << column << " of row " << row
                               << " is " << v.elements[i] << "; the model takes finite numbers only");
    }
  }
}

// x divided element by element by the divisors; x itself when there are none.
const arr& LwprModel::normalizeInput(const arr& x) {
  if (!normalization.N()) return x;
  bool batch = x.nd() == 2;
  arr& xn = batch && x.d0() > 1 ? normalizedBatch : normalizedInput;
  xn = x;
  uint32_t width = batch ? x.d1() : x.N();
  uint32_t rows = batch ? x.d0() : 1;
  QV_CHECK_AT(unit, normalization.N() == width,
              "normalization doesn't have same dimensionality as input");
  QV_CHECK_AT(unit, normalization.nd() == 1,
              "the input divisors must be a vector, one per input, not an array of "
                  << normalization.nd() << " dimensions");
  // xn(i,j) := x(i,j) / normalization(j), row by row
  for (uint32_t i = 0; i < rows; i++) {
    double* row = xn.elements + i * width;
    for (uint32_t j = 0; j < width; j++) row[j] /= normalization.elements[j];
  }
  return xn;
}

// out(j) := population standard deviation of column j of the batch X.
void LwprModel::learnStdNormalization(arr& out, const arr& X) {
  QV_CHECK_AT(unit, X.nd() == 2, "normalization should be learned from a batch of data");
  uint32_t N = X.d0(), n = X.d1();
  out.resize(n);
  for (uint32_t j = 0; j < n; j++) {
    // mean_j := sum_i X(i,j) / N;  var_j := sum_i X(i,j)^2 / N - mean_j^2
    double sum = 0, square = 0;
    for (uint32_t i = 0; i < N; i++) {
      sum += X(i, j);
      square += X(i, j) * X(i, j);
    }
    double mean = sum / N;
    double var = square / N - mean * mean;
    if (var == 0)
      QV_HALT_AT(unit, "std deviation of " << j << "-th input dimension zero -- can't normalize");
    out(j) = std::sqrt(var);
  }
}

// out(j) := max_i X(i,j) - min_i X(i,j).
void LwprModel::learnRangeNormalization(arr& out, const arr& X) {
  QV_CHECK_AT(unit, X.nd() == 2, "normalization should be learned from a batch of data");
  uint32_t N = X.d0(), n = X.d1();
  out.resize(n);
  for (uint32_t j = 0; j < n; j++) {
    double lo = X(0, j), hi = X(0, j);
    for (uint32_t i = 1; i < N; i++) {
      if (X(i, j) < lo) lo = X(i, j);
      if (X(i, j) > hi) hi = X(i, j);
    }
    out(j) = hi - lo;
  }
}
