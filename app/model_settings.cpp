#include "app/model_settings.h"

#include <cmath>
#include <iostream>

#include "src/lwpr/lwpr.h"
#include "std/check.h"

namespace QV {

// initD's scalar, diagonal or full-diagonal entries above 0 (the forgetting factors are kept
// in (0, 1] by their rules where they are read).
void checkModelSettings(const LwprModel& model) {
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

// Makes initD one slice per output: fewer slices stop, more are cut to the first n (with
// one warning, unless initD is the default, which serves one to three outputs); every
// slice must be 1 x 1, 1 x 3n or 3n x 3n for the 3n inputs.
void fitInitialMetric(LwprModel& model, uint32_t n, const std::string& owner) {
  arr& d = model.initD;
  uint32_t inputs = 3 * n, rows = d.d1(), columns = d.d2();
  if (d.d0() < n)
    QV_USAGE_HALT("setting `initD' has " << d.d0() << " slices" << (model.initDFromDefault ? " (the default)" : "")
                                          << "; " << owner << " has " << n
                                          << " joint coordinates (one slice each)");
  bool scalar = rows == 1 && columns == 1;
  bool diagonal = rows == 1 && columns == inputs;
  bool full = rows == inputs && columns == inputs;
  if (!scalar && !diagonal && !full)
    QV_USAGE_HALT("setting `initD' has slices of " << rows << " x " << columns << "; the model has "
                                                    << inputs << " inputs: slices of 1 x 1, 1 x "
                                                    << inputs << " or " << inputs << " x " << inputs);
  if (d.d0() > n) {
    if (!model.initDFromDefault)
      std::cerr << "WARNING: setting `initD' has " << d.d0() << " slices; " << owner << " has " << n
                << " joint coordinates: the first " << n << " are used" << std::endl;
    arr first(n, rows, columns);
    for (uint32_t o = 0; o < n; o++)
      for (uint32_t i = 0; i < rows; i++)
        for (uint32_t k = 0; k < columns; k++) first(o, i, k) = d(o, i, k);
    d = first;
  }
}

}  // namespace QV
