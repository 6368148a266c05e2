// Shared pieces of the view tests: the application object, test pictures and
// colour comparisons.
#pragma once

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "src/image/byte_image.h"

namespace QVTest {

// An application object on Qt's offscreen platform, for tests without a display.
inline void useOffscreenApplication() {
  if (QApplication::instance()) return;
  static int argc = 3;
  static char program[] = "test", option[] = "-platform", platform[] = "offscreen";
  static char* argv[] = {program, option, platform, nullptr};
  new QApplication(argc, argv);
}

// Fills a w x h x 4 BGRA picture with smooth gradients, a few blocks and a
// frame seed, so that frames differ and any row or channel mix-up shows.
inline void fillTestPicture(ByteImage& p, int w, int h, int seed = 0) {
  p.resize(h, w, 4);
  for (int i = 0; i < h; i++)
    for (int j = 0; j < w; j++) {
      bool block = ((i / 50) + (j / 50)) % 2 == 0;
      p(i, j, 0) = (unsigned char)(j * 255 / (w - 1));                      // blue: left to right
      p(i, j, 1) = (unsigned char)(i * 255 / (h - 1));                      // green: row index
      p(i, j, 2) = (unsigned char)(block ? 200 : (40 + seed * 7) % 256);    // red: blocks
      p(i, j, 3) = 255;
    }
}

// A colour as three doubles in 0..255.
struct Rgb {
  double r, g, b;
};

// The angle in degrees between two colours seen as vectors: 0 when one is a
// brighter or darker version of the other, whatever the lighting.
inline double colourAngle(const Rgb& a, const Rgb& b) {
  double d = a.r * b.r + a.g * b.g + a.b * b.b;
  double na = std::sqrt(a.r * a.r + a.g * a.g + a.b * a.b);
  double nb = std::sqrt(b.r * b.r + b.g * b.g + b.b * b.b);
  if (na == 0 || nb == 0) return 180;
  double c = d / (na * nb);
  return std::acos(c > 1 ? 1 : c) * 180 / M_PI;
}

// A light grey: channels within 12 of each other and above 150 (the lit floor and its grid).
inline bool isLightGrey(const Rgb& c) {
  double lo = std::min({c.r, c.g, c.b}), hi = std::max({c.r, c.g, c.b});
  return hi - lo < 12 && lo > 150;
}

}  // namespace QVTest
