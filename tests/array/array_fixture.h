// Arrays with known contents and their elements as vectors, for the array tests.
#pragma once

#include <cstdint>
#include <vector>

#include "array/array.h"

namespace {

// An array with the extents holding 1, 2, 3, ... in memory order.
inline QV::Array<double> counting(uint32_t e0, uint32_t e1 = 0, uint32_t e2 = 0) {
  QV::Array<double> a;
  if (e2) a.resize(e0, e1, e2);
  else if (e1) a.resize(e0, e1);
  else a.resize(e0);
  for (uint32_t i = 0; i < a.N(); i++) a.elements[i] = i + 1;
  return a;
}

// The elements in memory order.
inline std::vector<double> values(const QV::Array<double>& a) {
  return std::vector<double>(a.elements, a.elementsEnd);
}

}  // namespace
