// Vector kernels of the sparse-spectrum learner. Every kernel is built for plain
// x86-64 and for processors with FMA (and so AVX); the loader picks the version
// the processor runs (GCC function clones).
#include "src/ssgp/ssgp_vector.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SSGP_CLONES __attribute__((target_clones("fma", "default")))
#else
#define SSGP_CLONES
#endif

namespace SsgpVector {

// a_j := c a_j + s b_j and b_j := c b_j - s a_j (with the old a_j), j < n
SSGP_CLONES void rotate(double* __restrict a, double* __restrict b, double c, double s,
                        uint32_t n) {
#pragma omp simd
  for (uint32_t j = 0; j < n; j++) {
    double x = a[j], y = b[j];
    a[j] = c * x + s * y;
    b[j] = c * y - s * x;
  }
}

// res_j := res_j + s a_j, j < n
SSGP_CLONES void addScaled(double* __restrict res, const double* __restrict a, double s,
                           uint32_t n) {
#pragma omp simd
  for (uint32_t j = 0; j < n; j++) res[j] += s * a[j];
}

// a_j := s a_j, j < n
SSGP_CLONES void scale(double* a, double s, uint32_t n) {
#pragma omp simd
  for (uint32_t j = 0; j < n; j++) a[j] *= s;
}

// res_j = k cos(a_j): with q = round(a_j 2/pi) and r = a_j - q pi/2 (pi/2 in three parts, the
// first two short enough that q times them is exact for |q| < 2^27, so |r| <= pi/4 is accurate),
// cos(a_j) is cos r, -sin r, -cos r or sin r for q = 0, 1, 2, 3 modulo 4, each by its Taylor
// polynomial (degree 18 and 17: remainders below 1e-20 on |r| <= pi/4). Arguments beyond +-1e5
// or not numbers take std::cos for the whole block.
SSGP_CLONES void scaledCosine(double* res, const double* a, double k, uint32_t n) {
  const double twoOverPi = 0.63661977236758134308;
  const double pio2a = 1.5707962512969970703125, pio2b = 7.5497894158615963533e-08,
               pio2c = 5.3903028581581190529e-15;
  const double shift = 6755399441055744.0;  // 1.5 2^52: adding it rounds to an integer
  for (uint32_t j = 0; j < n; j++)
    if (!(std::fabs(a[j]) <= 1e5)) {
      for (uint32_t i = 0; i < n; i++) res[i] = k * std::cos(a[i]);
      return;
    }
#pragma omp simd
  for (uint32_t j = 0; j < n; j++) {
    double x = a[j];
    double t = x * twoOverPi + shift;
    double q = t - shift;
    double r = ((x - q * pio2a) - q * pio2b) - q * pio2c;
    double z = r * r;
    // cos r = 1 - z/2! + z^2/4! - ... + z^9/18!
    double cr = -1.0 / 6402373705728000.0;
    cr = cr * z + 1.0 / 20922789888000.0;
    cr = cr * z - 1.0 / 87178291200.0;
    cr = cr * z + 1.0 / 479001600.0;
    cr = cr * z - 1.0 / 3628800.0;
    cr = cr * z + 1.0 / 40320.0;
    cr = cr * z - 1.0 / 720.0;
    cr = cr * z + 1.0 / 24.0;
    cr = cr * z - 0.5;
    cr = cr * z + 1.0;
    // sin r = r (1 - z/3! + z^2/5! - ... + z^8/17!)
    double sr = 1.0 / 355687428096000.0;
    sr = sr * z - 1.0 / 1307674368000.0;
    sr = sr * z + 1.0 / 6227020800.0;
    sr = sr * z - 1.0 / 39916800.0;
    sr = sr * z + 1.0 / 362880.0;
    sr = sr * z - 1.0 / 5040.0;
    sr = sr * z + 1.0 / 120.0;
    sr = sr * z - 1.0 / 6.0;
    sr = sr * z * r + r;
    // the quadrant: q modulo 4, the low bits of t = shift + q (the shift's are zeros)
    int64_t tBits;
    std::memcpy(&tBits, &t, sizeof t);
    int64_t quadrant = tBits & 3;
    double v = (quadrant & 1) ? sr : cr;
    res[j] = k * ((quadrant == 1 || quadrant == 2) ? -v : v);
  }
}

}  // namespace SsgpVector
