#include "app/model_settings.h"

#include <cmath>

#include "src/lwpr/lwpr.h"
#include "std/check.h"

namespace QV {

// Stops unless x lies in (0, 1].
static void requireFactor(double x, const char* tag) {
  if (!(x > 0 && x <= 1)) QV_USAGE_HALT("setting `" << tag << "' must lie in (0, 1], not " << x);
}

// Forgetting factors in (0, 1]; initD's scalar, diagonal or full-diagonal entries above 0.
void checkModelSettings(const LwprModel& model) {
  requireFactor(model.init_lambda, "init_lambda");
  requireFactor(model.tau_lambda, "tau_lambda");
  requireFactor(model.final_lambda, "final_lambda");
  const arr& d = model.initD;
  if (d.nd() != 3) QV_USAGE_HALT("setting `initD' must be a 3-D array, one slice per output");
  for (uint32_t o = 0; o < d.d0(); o++)
    for (uint32_t i = 0; i < d.d1(); i++)
      for (uint32_t k = 0; k < d.d2(); k++) {
        bool onDiagonal = d.d1() == 1 || i == k;
        double x = d(o, i, k);
        if (onDiagonal && !(x > 0 && std::isfinite(x)))
          QV_USAGE_HALT("setting `initD' must have positive entries, not " << x << " in slice " << o);
      }
}

}  // namespace QV
