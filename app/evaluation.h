// The end-of-iteration evaluation of the learned model on the iteration's test
// rows: MSE, nMSE, no-response counts and target variance per output.
#pragma once

#include <ostream>

#include "array/array.h"

namespace QV {

// Statistics of predictions P against targets T (k x n each); halts the run with
// "Exiting, wrong dimensions" (status 1) when their shapes differ.
void computeStatistics(const Array<double>& P, const Array<double>& T, Array<double>& mse,
                       Array<double>& nmse, Array<double>& noResponse, Array<double>& variance);

// Writes the four tagged result blocks (MSE, variance, nMSE, no response) to os.
void writeStatistics(std::ostream& os, const Array<double>& mse, const Array<double>& variance,
                     const Array<double>& nmse, const Array<double>& noResponse);

// Empties a row matrix while keeping its row width (resize to one row, remove it).
void emptyRows(Array<double>& rows, uint32_t width);

}  // namespace QV
