#include "control/low_pass_filter.h"

#include <cmath>

#include "std/check.h"

namespace QV {

// Takes the time constant and derives the per-step gain of the exact discrete first-order lag.
LowPassFilter::LowPassFilter(double tau, unsigned n, double step) : timeConstant(tau), state(n) {
  QV_CHECK(timeConstant >= 0 && std::isfinite(timeConstant),
           "low-pass filter of time constant " << timeConstant);
  // a held input x gives y_k = x + (y_{k-1} - x) exp(-step / tau): gain = 1 - exp(-step / tau)
  gain = timeConstant > 0 ? 1.0 - std::exp(-step / timeConstant) : 1.0;
  state.fill(0);
}

// y := y + gain (x - y) per joint; without a time constant, y := x exactly.
void LowPassFilter::filter(const Array<double>& in, Array<double>& out) {
  uint32_t n = state.N();
  QV_CHECK(in.N() == n && out.N() == n,
           "low-pass filter of " << n << " joints given " << in.N() << " values");
  for (uint32_t i = 0; i < n; i++) {
    if (timeConstant > 0 && started)
      state(i) += gain * (in(i) - state(i));
    else
      state(i) = in(i);
    out(i) = state(i);
  }
  started = true;
}

}  // namespace QV
