// Four doubles side by side for the learners' vector kernels, and the attributes that build a
// kernel twice: for plain x86-64 and for processors with AVX2 and FMA (x86-64-v3), the loader
// picking the version the processor runs (GCC function clones). Elsewhere a kernel is built once.
#pragma once

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QV_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define QV_CLONES
#endif
// helpers of the kernels are inlined into every clone, so that they are built for its target
#define QV_INLINE inline __attribute__((always_inline))

namespace QV {

// Four doubles side by side: one AVX register in the x86-64-v3 clone, two SSE2 ones otherwise.
typedef double Lanes __attribute__((vector_size(32)));

// Lanes from or into 4 consecutive doubles (no alignment needed).
static QV_INLINE Lanes loadLanes(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
static QV_INLINE void storeLanes(double* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

}  // namespace QV
