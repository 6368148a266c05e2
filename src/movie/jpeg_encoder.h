// JPEG frames of the "mjpeg" movie codec, encoded with libjpeg(-turbo) into a
// buffer that the encoder owns and reuses from frame to frame.
#pragma once

#include <cstdint>

#include "array/array.h"

class JpegEncoder {
 public:
  int quality = 90;
  QV::Array<unsigned char> output;  // the last frame: its first `size` bytes
  uint32_t size = 0;

  JpegEncoder();
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // Encodes a picture of bottom-up BGR rows, stride bytes apart, into output.
  void encode(const unsigned char* rows, int width, int height, uint32_t stride);

 private:
  struct Codec;  // the libjpeg objects
  Codec* codec;
};
