// Vector kernels of the sparse-spectrum learner's hot paths, on raw blocks of
// doubles: the rank-one update of the upper Cholesky factor by Givens rotations,
// the forward solve with that factor, a scaling, and the features' arguments and
// their cosines in batches.
#pragma once

#include <cstddef>
#include <cstdint>

namespace SsgpVector {

// R'R' = R'R + phi phi' for the upper triangular D x D factor R (rows `stride` doubles apart) by
// D Givens rotations of the rows [R; phi'], row k against phi at column k; phi ends at 0. The
// rotations go to cosines and sines (D each); a row whose phi_k is already 0 is left alone and
// its rotation recorded as c = 1, s = 0.
void choleskyUpdate(double* R, size_t stride, double* phi, double* cosines, double* sines,
                    uint32_t D);

// v := R^-T v for the upper triangular D x D factor R (rows `stride` doubles apart): by rows of
// R, v_i := v_i / R_ii, then v_j := v_j - R_ij v_i for j > i
void solveTransposed(double* v, const double* R, size_t stride, uint32_t D);

// res_i = b_i + sum_j omega_ij u_j, i < D, for the D x n omega (rows of n); each sum from j = 0
// up with every product and addition rounded on its own (res must not overlap the others)
void featureArguments(double* res, const double* omega, const double* b, const double* u,
                      uint32_t n, uint32_t D);

// y_o = sum_i v_i Z_io, o < m, for the D x m Z (rows of m); each sum from 0 and i = 0 up with
// every product and addition rounded on its own (y must not overlap the others)
void productTransposed(double* y, const double* v, const double* Z, uint32_t D, uint32_t m);

// Z_ko := c_k Z_ko + s_k t_o and t_o := c_k t_o - s_k Z_ko (with the old Z_ko) for k = 0 ... D-1
// in turn, o < m, skipping the k with s_k = 0: the rotations of choleskyUpdate on the D x m Z
// (rows of m) and t, every product and addition rounded on its own
void rotateTargets(double* Z, double* t, const double* cosines, const double* sines, uint32_t D,
                   uint32_t m);

// a_j := s a_j, j < n
void scale(double* a, double s, uint32_t n);

// res_j := k cos(a_j) (res may be a), to within a few units in the last place of k std::cos (std::cos itself
// for an argument beyond +-1e5 or not a number)
void scaledCosine(double* res, const double* a, double k, uint32_t n);

}  // namespace SsgpVector
