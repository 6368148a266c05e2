// Vector kernels of the sparse-spectrum learner's hot paths, on raw blocks of
// doubles: the Givens rotation of two rows (the rank-one update), the scaled
// addition (the forward solve) and a batched cosine (the features).
#pragma once

#include <cstdint>

namespace SsgpVector {

// a_j := c a_j + s b_j and b_j := c b_j - s a_j (with the old a_j), j < n
void rotate(double* a, double* b, double c, double s, uint32_t n);

// res_j := res_j + s a_j, j < n
void addScaled(double* res, const double* a, double s, uint32_t n);

// a_j := s a_j, j < n
void scale(double* a, double s, uint32_t n);

// res_j := k cos(a_j) (res may be a), to within a few units in the last place of k std::cos (std::cos itself
// for an argument beyond +-1e5 or not a number)
void scaledCosine(double* res, const double* a, double k, uint32_t n);

}  // namespace SsgpVector
