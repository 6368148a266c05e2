// A small RIFF AVI writer: one video stream, frames appended as chunks of the
// 'movi' list, an 'idx1' index written when the file is closed. The layout:
//
//   RIFF 'AVI '
//     LIST 'hdrl'  avih, LIST 'strl' (strh, strf)
//     LIST 'movi'  00db / 00dc chunks, one per frame position
//     idx1         one entry per chunk
//
// All numbers are little-endian. The file never grows beyond sizeLimit bytes
// (1 GiB, the limit up to which every AVI reader takes a plain RIFF file).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "array/array.h"

// The four-character code of a, b, c, d.
constexpr uint32_t fourCC(char a, char b, char c, char d) {
  return (uint32_t)(unsigned char)a | (uint32_t)(unsigned char)b << 8 |
         (uint32_t)(unsigned char)c << 16 | (uint32_t)(unsigned char)d << 24;
}

// The 40-byte bitmap information header that describes one frame.
struct BitmapInfoHeader {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;  // positive: rows bottom-up
  uint16_t planes = 1;
  uint16_t bitCount = 0;
  uint32_t compression = 0;  // 0: uncompressed RGB
  uint32_t imageSize = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t colorsUsed = 0;
  uint32_t colorsImportant = 0;
};

// Bytes of one pixel row padded to a multiple of 4.
inline uint32_t paddedRowBytes(int32_t width, uint16_t bitCount) {
  return ((uint32_t)width * bitCount + 31) / 32 * 4;
}

// Writes h as its 40 little-endian bytes.
void writeBitmapInfoHeader(unsigned char out[40], const BitmapInfoHeader& h);

// Reads h from its 40 little-endian bytes.
void readBitmapInfoHeader(const unsigned char in[40], BitmapInfoHeader& h);

// What the video stream header says about the stream.
struct AviStreamInfo {
  uint32_t handler = 0;  // four-character code of the compressor, 0 for none
  uint32_t scale = 1;
  uint32_t rate = 25;    // frames per second = rate / scale
  uint32_t suggestedBufferSize = 0;
  int32_t width = 0, height = 0;  // frame rectangle (0, 0, width, height)
};

class AviWriter {
 public:
  static constexpr uint32_t headerBytes = 224;  // RIFF, hdrl and the 'movi' list head

  std::FILE* file = nullptr;
  std::string fileName;
  bool hasStream = false;       // createStream was called
  bool hasFormat = false;       // the first setFormat fixed the frame format
  AviStreamInfo stream;
  unsigned char format[40] = {};  // strf: the frame format of the stream
  uint32_t chunkId = 0;         // '00db' for raw frames, '00dc' for compressed ones
  uint32_t frameCount = 0;      // positions written so far (chunks in 'movi')
  uint32_t largestChunk = 0;
  uint64_t fileEnd = 0;         // bytes written so far
  int writeError = 0;           // the system's error of the first failed write, 0 = none
  uint64_t sizeLimit = (uint64_t)1 << 30;
  QV::Array<unsigned int> index;  // idx1 entries, four words per chunk

  AviWriter() { index.resize(0); }
  ~AviWriter() { close(); }
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // Creates the file; false when it cannot be created.
  bool open(const char* name);

  // Declares the one video stream; false without an open file.
  bool createStream(const AviStreamInfo& info);

  // Sets the frame format: the first call fixes it and writes the headers, later
  // calls must give the same format. False without a stream or on a change.
  bool setFormat(const BitmapInfoHeader& h);

  // Whether a chunk of size bytes still fits below sizeLimit.
  bool fits(uint32_t size) const;

  // Writes the frame of the given position; positions skipped since the last
  // frame become empty chunks. False when the frame would pass sizeLimit.
  bool write(uint32_t position, const unsigned char* data, uint32_t size, bool keyFrame);

  // Writes the index and the final header fields, and closes the file.
  void close();

 private:
  // Fills the first 88 bytes (RIFF head, header list head, avih) with the current counts.
  void fillMainHeader(unsigned char* h, uint32_t riffBytes, uint32_t hdrlBytes,
                      uint32_t streams) const;

  // Writes the headers at the start of the file with the current counts.
  void writeHeaders();

  // writes n bytes, keeping the first failure's error
  void putBytes(const void* bytes, size_t n);

  // Appends one chunk and its index entry.
  void appendChunk(const unsigned char* data, uint32_t size, uint32_t flags);
};
