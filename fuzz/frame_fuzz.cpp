// Fuzzes the frame text reader. A frame that reads without a halt and whose
// fields are finite must read back to the same frame from its own text written
// at full precision (the rotation only when it is written, that is w != 1).
#include <cmath>
#include <sstream>
#include <string>

#include "array/array_text.h"
#include "fuzz/fuzz_support.h"
#include "geometry/geo3d.h"

using geo3d::Frame;

// The fields of f in order: pos, vel, rot, angvel, scale.
static void fields(const Frame& f, double v[14]) {
  const double w[14] = {f.pos.x, f.pos.y, f.pos.z, f.vel.x, f.vel.y, f.vel.z, f.rot.w,
                        f.rot.x, f.rot.y, f.rot.z, f.angvel.x, f.angvel.y, f.angvel.z, f.scale};
  for (int i = 0; i < 14; i++) v[i] = w[i];
}

// One input through the reader, as described above.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream is(std::string((const char*)data, size));
  Frame f, g;
  for (int k = 0; k < 4 && is.good(); k++) {
    // step 1: one frame, then whatever follows it
    if (fuzz::guarded([&] { is >> f; }) != fuzz::finished) break;
    if (is.get() == std::char_traits<char>::eof()) break;

    // step 2: finite frames read back from their text
    double a[14], b[14];
    fields(f, a);
    bool finite = true;
    for (double x : a) finite = finite && std::isfinite(x);
    if (!finite) continue;
    std::ostringstream os;
    os.precision(17);
    os << f << ";";
    std::istringstream back(os.str());
    if (fuzz::guarded([&] { back >> g; }) != fuzz::finished) fuzz::fault("written frame does not read back");
    fields(g, b);
    for (int i = 0; i < 14; i++) {
      bool rotation = i >= 6 && i < 10;
      if (rotation && f.rot.w == 1) continue;
      if (!(a[i] == b[i])) fuzz::fault("frame read back differs");
    }
  }
  return 0;
}
