#include "src/movie/avi_writer.h"

#include <cerrno>
#include <cstring>

#include "std/check.h"

static constexpr uint32_t aviHasIndex = 0x10;  // avih flag: the file has an idx1 index
static constexpr uint32_t keyFrameFlag = 0x10;  // idx1 flag: the chunk is a key frame
static constexpr uint32_t moviListAt = 220;    // file offset of the 'movi' code

// Stores v as 2 little-endian bytes at p.
static void put16(unsigned char* p, uint32_t v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
}

// Stores v as 4 little-endian bytes at p.
static void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (unsigned char)(v >> (8 * i));
}

// The little-endian 32-bit word at p.
static uint32_t get32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Writes h as its 40 little-endian bytes.
void writeBitmapInfoHeader(unsigned char out[40], const BitmapInfoHeader& h) {
  put32(out + 0, h.size);
  put32(out + 4, (uint32_t)h.width);
  put32(out + 8, (uint32_t)h.height);
  put16(out + 12, h.planes);
  put16(out + 14, h.bitCount);
  put32(out + 16, h.compression);
  put32(out + 20, h.imageSize);
  put32(out + 24, (uint32_t)h.xPelsPerMeter);
  put32(out + 28, (uint32_t)h.yPelsPerMeter);
  put32(out + 32, h.colorsUsed);
  put32(out + 36, h.colorsImportant);
}

// Reads h from its 40 little-endian bytes.
void readBitmapInfoHeader(const unsigned char in[40], BitmapInfoHeader& h) {
  h.size = get32(in + 0);
  h.width = (int32_t)get32(in + 4);
  h.height = (int32_t)get32(in + 8);
  h.planes = (uint16_t)(in[12] | in[13] << 8);
  h.bitCount = (uint16_t)(in[14] | in[15] << 8);
  h.compression = get32(in + 16);
  h.imageSize = get32(in + 20);
  h.xPelsPerMeter = (int32_t)get32(in + 24);
  h.yPelsPerMeter = (int32_t)get32(in + 28);
  h.colorsUsed = get32(in + 32);
  h.colorsImportant = get32(in + 36);
}

// Writes n bytes at the file's position; the first failure's reason is kept for close.
void AviWriter::putBytes(const void* bytes, size_t n) {
  errno = 0;
  if (std::fwrite(bytes, 1, n, file) != n && !writeError) writeError = errno ? errno : EIO;
}

// Creates the file; false when it cannot be created.
bool AviWriter::open(const char* name) {
  close();
  fileName = name;
  writeError = 0;
  file = std::fopen(name, "wb");
  hasStream = hasFormat = false;
  stream = AviStreamInfo();
  frameCount = largestChunk = 0;
  fileEnd = 0;
  index.resize(0);
  return file != nullptr;
}

// Declares the one video stream; false without an open file.
bool AviWriter::createStream(const AviStreamInfo& info) {
  if (!file || hasStream) return false;
  stream = info;
  hasStream = true;
  return true;
}

// Fixes the frame format with the first call (writing the headers); later
// calls must repeat it.
bool AviWriter::setFormat(const BitmapInfoHeader& h) {
  if (!file || !hasStream) return false;
  unsigned char bytes[40];
  writeBitmapInfoHeader(bytes, h);
  if (hasFormat) return std::memcmp(bytes, format, 40) == 0;
  std::memcpy(format, bytes, 40);
  chunkId = h.compression == 0 ? fourCC('0', '0', 'd', 'b') : fourCC('0', '0', 'd', 'c');
  hasFormat = true;
  writeHeaders();
  fileEnd = headerBytes;
  return true;
}

// Whether a chunk of size bytes still fits below sizeLimit, with its index entry.
bool AviWriter::fits(uint32_t size) const {
  uint64_t chunk = 8 + (uint64_t)size + (size & 1);
  uint64_t indexBytes = 8 + 16 * ((uint64_t)index.N() / 4 + 1);
  return fileEnd + chunk + indexBytes <= sizeLimit;
}

// Appends one chunk to 'movi' and its entry to the index.
void AviWriter::appendChunk(const unsigned char* data, uint32_t size, uint32_t flags) {
  // chunk: code, size, data, pad byte to an even length
  unsigned char head[8];
  put32(head, chunkId);
  put32(head + 4, size);
  putBytes(head, 8);
  if (size) putBytes(data, size);
  if (size & 1) std::fputc(0, file);

  // index entry: code, flags, offset from the 'movi' code, size
  unsigned int entry[4] = {chunkId, flags, (unsigned int)(fileEnd - moviListAt), size};
  for (unsigned int word : entry) index.append(word);
  fileEnd += 8 + (uint64_t)size + (size & 1);
  if (size > largestChunk) largestChunk = size;
  frameCount++;
}

// Writes the frame of the given position, filling skipped positions with empty chunks.
bool AviWriter::write(uint32_t position, const unsigned char* data, uint32_t size,
                      bool keyFrame) {
  if (!file || !hasFormat) return false;
  QV_CHECK(position >= frameCount, "AVI frame position " << position << " already written");
  uint64_t gap = position - frameCount;
  if (!fits((uint32_t)(size + 24 * gap))) return false;
  while (frameCount < position) appendChunk(nullptr, 0, 0);
  appendChunk(data, size, keyFrame ? keyFrameFlag : 0);
  return true;
}

// Fills the RIFF head, the head of the header list and the main header (avih)
// with the current counts: the first 88 bytes of every file.
void AviWriter::fillMainHeader(unsigned char* h, uint32_t riffBytes, uint32_t hdrlBytes,
                               uint32_t streams) const {
  uint32_t rate = stream.rate ? stream.rate : 1, scale = stream.scale ? stream.scale : 1;

  // RIFF 'AVI ' and the header list
  put32(h + 0, fourCC('R', 'I', 'F', 'F'));
  put32(h + 4, riffBytes);
  put32(h + 8, fourCC('A', 'V', 'I', ' '));
  put32(h + 12, fourCC('L', 'I', 'S', 'T'));
  put32(h + 16, hdrlBytes);
  put32(h + 20, fourCC('h', 'd', 'r', 'l'));

  // avih: frame time, data rate, flags, frames, streams, buffer size, frame size
  put32(h + 24, fourCC('a', 'v', 'i', 'h'));
  put32(h + 28, 56);
  put32(h + 32, (uint32_t)(1000000.0 * scale / rate + 0.5));
  put32(h + 36, (uint32_t)((uint64_t)largestChunk * rate / scale));
  put32(h + 44, aviHasIndex);
  put32(h + 48, frameCount);
  put32(h + 56, streams);
  put32(h + 60, stream.suggestedBufferSize);
  put32(h + 64, (uint32_t)stream.width);
  put32(h + 68, (uint32_t)stream.height);
}

// Writes the headers at the start of the file with the current counts.
void AviWriter::writeHeaders() {
  unsigned char h[headerBytes] = {};
  uint32_t moviBytes = (uint32_t)(fileEnd > headerBytes ? fileEnd - headerBytes : 0);
  uint32_t indexBytes = 4 * index.N();
  fillMainHeader(h, headerBytes - 8 + moviBytes + 8 + indexBytes, 192, 1);

  // strl: stream header and stream format
  put32(h + 88, fourCC('L', 'I', 'S', 'T'));
  put32(h + 92, 116);
  put32(h + 96, fourCC('s', 't', 'r', 'l'));
  put32(h + 100, fourCC('s', 't', 'r', 'h'));
  put32(h + 104, 56);
  put32(h + 108, fourCC('v', 'i', 'd', 's'));
  put32(h + 112, stream.handler);
  put32(h + 128, stream.scale);
  put32(h + 132, stream.rate);
  put32(h + 140, frameCount);
  put32(h + 144, stream.suggestedBufferSize);
  put16(h + 160, (uint32_t)stream.width);
  put16(h + 162, (uint32_t)stream.height);
  put32(h + 164, fourCC('s', 't', 'r', 'f'));
  put32(h + 168, 40);
  std::memcpy(h + 172, format, 40);

  // the head of the 'movi' list
  put32(h + 212, fourCC('L', 'I', 'S', 'T'));
  put32(h + 216, 4 + moviBytes);
  put32(h + 220, fourCC('m', 'o', 'v', 'i'));

  std::fseek(file, 0, SEEK_SET);
  putBytes(h, headerBytes);
  std::fseek(file, 0, SEEK_END);
}

// Writes the index and the final header fields, and closes the file.
void AviWriter::close() {
  if (!file) return;
  if (hasFormat) {
    // idx1 behind the frames, then the header with the final counts
    unsigned char head[8];
    put32(head, fourCC('i', 'd', 'x', '1'));
    put32(head + 4, 4 * index.N());
    std::fseek(file, 0, SEEK_END);
    putBytes(head, 8);
    unsigned char word[4];
    for (unsigned int* w = index.elements; w != index.elementsEnd; ++w) {
      put32(word, *w);
      putBytes(word, 4);
    }
    writeHeaders();
  } else {
    // no frame format: a file without streams and without frames
    unsigned char h[108] = {};
    fillMainHeader(h, 100, 68, 0);
    put32(h + 88, fourCC('L', 'I', 'S', 'T'));
    put32(h + 92, 4);
    put32(h + 96, fourCC('m', 'o', 'v', 'i'));
    put32(h + 100, fourCC('i', 'd', 'x', '1'));
    putBytes(h, sizeof h);
  }
  // a write that failed on the way (a full disk) is reported once, with the system's reason
  errno = 0;
  if (std::fflush(file) != 0 && !writeError) writeError = errno ? errno : EIO;
  if (std::fclose(file) != 0 && !writeError) writeError = errno ? errno : EIO;
  if (writeError)
    QV_WARNING("could not write movie file `" << fileName << "': " << std::strerror(writeError));
  file = nullptr;
  hasStream = hasFormat = false;
}
