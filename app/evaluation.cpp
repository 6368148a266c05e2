#include "app/evaluation.h"

#include <cstdlib>
#include <iostream>

#include "array/array_text.h"

namespace QV {

// Statistics of predictions P against targets T, per output column.
void computeStatistics(const Array<double>& P, const Array<double>& T, Array<double>& mse,
                       Array<double>& nmse, Array<double>& noResponse, Array<double>& variance) {
  // 1. shapes must agree
  if (P.dimensionCount != T.dimensionCount || P.extent0 != T.extent0 || P.extent1 != T.extent1) {
    std::cout << "Exiting, wrong dimensions" << std::endl;
    std::exit(1);
  }
  // 2. no rows: nothing to report
  uint32_t k = T.extent0, n = T.extent1;
  if (k == 0) return;
  // 3. zero the sums
  mse.resize(n);
  nmse.resize(n);
  noResponse.resize(n);
  variance.resize(n);
  mse.fill(0);
  noResponse.fill(0);
  // 4. squared errors of the answered rows; a prediction of exactly 0 is no answer
  for (uint32_t i = 0; i < k; i++)
    for (uint32_t j = 0; j < n; j++) {
      if (P(i, j) == 0)
        noResponse(j) += 1;
      else
        mse(j) += (P(i, j) - T(i, j)) * (P(i, j) - T(i, j));
    }
  for (uint32_t j = 0; j < n; j++) {
    // 5. mse(j) := sum / (k - noResponse(j))
    mse(j) = mse(j) / (k - noResponse(j));
    // 6. population variance of the targets over all k rows
    double mean = 0;
    for (uint32_t i = 0; i < k; i++) mean += T(i, j);
    mean /= k;
    double var = 0;
    for (uint32_t i = 0; i < k; i++) var += (T(i, j) - mean) * (T(i, j) - mean);
    variance(j) = var / k;
    // 7. nmse(j) := mse(j) / variance(j)
    nmse(j) = mse(j) / variance(j);
  }
}

// Writes the four tagged result blocks to os.
void writeStatistics(std::ostream& os, const Array<double>& mse, const Array<double>& variance,
                     const Array<double>& nmse, const Array<double>& noResponse) {
  os << "MSE of inverse model:" << std::endl << mse << std::endl;
  os << "var of data for inverse model:" << std::endl << variance << std::endl;
  os << "nMSE of inverse model:" << std::endl << nmse << std::endl;
  os << "no response of inverse model:" << std::endl << noResponse << std::endl;
}

// Empties a row matrix while keeping its row width.
void emptyRows(Array<double>& rows, uint32_t width) {
  rows.resize(1, width);
  rows.removeRow(0);
}

}  // namespace QV
