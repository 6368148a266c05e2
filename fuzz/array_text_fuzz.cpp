// Fuzzes the array readers: the tagged and bracketed forms through read, and the
// bracketed form through readRaw alone. An array that reads without a halt must
// read back identically from its own text written at full precision.
#include <sstream>
#include <string>

#include "array/array_math.h"
#include "array/array_text.h"
#include "fuzz/fuzz_support.h"

using QV::arr;

// Whether a and b have the same shape and the same elements.
static bool same(const arr& a, const arr& b) {
  if (a.nd() != b.nd() || a.N() != b.N() || a.d0() != b.d0()) return false;
  if (a.nd() > 1 && a.d1() != b.d1()) return false;
  if (a.nd() > 2 && a.d2() != b.d2()) return false;
  for (uint32_t i = 0; i < a.N(); i++)
    if (!(a.elements[i] == b.elements[i])) return false;
  return true;
}

// a's text at full precision, read again into b.
static void readBack(const arr& a, arr& b) {
  std::ostringstream os;
  os.precision(17);
  QV::write(os, a);
  std::istringstream is(os.str());
  QV::read(is, b);
}

// One input through the reader, as described above.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text((const char*)data, size);

  // step 1: arrays one after another, as a model file holds them
  std::istringstream is(text);
  arr a, b;
  for (int k = 0; k < 8 && is.good(); k++) {
    if (fuzz::guarded([&] { QV::read(is, a); }) != fuzz::finished) break;
    if (is.fail() || a.nd() == 0 || a.nd() > 3) continue;
    // (an empty array of many lines writes one line end per line: not worth the time)
    if (a.d0() > 100000 || (a.nd() == 3 && (uint64_t)a.d0() * a.d1() > 100000)) continue;
    // step 2: the text of what was read reads back to it
    if (fuzz::guarded([&] { readBack(a, b); }) != fuzz::finished) fuzz::fault("written array does not read back");
    if (!same(a, b)) fuzz::fault("array read back differs");
  }

  // step 3: the bracketed form after its opening bracket
  std::istringstream raw(text);
  arr c;
  fuzz::guarded([&] { QV::readRaw(raw, c); });
  return 0;
}
