#include "src/movie/movie_recorder.h"

#include <cerrno>
#include <cstring>

#include "src/image/byte_image.h"
#include "std/check.h"

// Fills frame with the bitmap header and the stretched, bottom-up 24-bit rows.
bool stretchToFrame(const ByteImage& picture, int sourceWidth, int sourceHeight, int width,
                    int height, QV::Array<unsigned char>& frame) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0) return false;
  QV_CHECK(picture.nd() == 2 || (picture.nd() == 3 && picture.d2() == 4),
           "getQImage: image buffer has wrong dim");

  // header: 24 bits per pixel, uncompressed, rows padded to 4 bytes
  BitmapInfoHeader h;
  h.width = width;
  h.height = height;
  h.bitCount = 24;
  uint32_t stride = paddedRowBytes(width, 24);
  h.imageSize = stride * (uint32_t)height;
  if (frame.N() != 40 + h.imageSize) frame.resize(40 + h.imageSize);
  writeBitmapInfoHeader(frame.elements, h);

  // rows: frame row r (from the bottom) is destination line height - 1 - r,
  // which takes source line sy = (height - 1 - r) * sourceHeight / height
  int pictureHeight = (int)picture.d0(), pictureWidth = (int)picture.d1();
  bool grey = picture.nd() == 2;
  size_t rowBytes = grey ? picture.d1() : 4 * (size_t)picture.d1();
  for (int r = 0; r < height; r++) {
    unsigned char* out = frame.elements + 40 + (size_t)r * stride;
    int sy = (int)((int64_t)(height - 1 - r) * sourceHeight / height);
    int row = picture.flipRows ? pictureHeight - 1 - sy : sy;
    const unsigned char* source =
        sy < pictureHeight ? picture.elements + (size_t)row * rowBytes : nullptr;

    // columns: sx = x * sourceWidth / width, stepped without a division;
    // four channels are B, G, R, A (swapRedBlue exchanges B and R), grey
    // levels go through the colour table that the display uses
    std::memset(out, 0, stride);
    if (!source) continue;
    int blue = picture.swapRedBlue ? 2 : 0, red = 2 - blue;
    const QVector<QRgb>& table =
        picture.falseColour ? ByteImage::falseColourTable : ByteImage::greyTable;
    int sx = 0, rest = 0;
    for (int x = 0; x < width && sx < pictureWidth; x++, out += 3) {
      if (!grey) {
        const unsigned char* px = source + 4 * sx;
        out[0] = px[blue], out[1] = px[1], out[2] = px[red];
      } else {
        QRgb c = table[source[sx]];
        out[0] = (unsigned char)qBlue(c), out[1] = (unsigned char)qGreen(c);
        out[2] = (unsigned char)qRed(c);
      }
      for (rest += sourceWidth; rest >= width; rest -= width) sx++;
    }
  }
  return true;
}

// Stores size and rate and creates the file; a file that cannot be created is
// reported, and every frame then fails without a stream.
bool MovieRecorder::openMovie(const char* fileName, int width_, int height_, int rate_) {
  width = width_;
  height = height_;
  rate = rate_;
  errno = 0;
  if (!file.open(fileName))
    QV_WARNING("could not open movie file `" << fileName << "' for output: "
                                              << (errno ? std::strerror(errno) : "unknown reason"));
  rawStream = false;
  compressor = noCompressor;
  sizeLimitReached = false;
  firstFramePending = true;
  return true;
}

// Gives the stream the frame format through the compressor: raw frames keep
// it, JPEG frames declare their own compression.
bool MovieRecorder::setCompressedFormat(const BitmapInfoHeader& h) {
  if (compressor == rawCompressor) return file.setFormat(h);
  if (compressor == mjpegCompressor) {
    BitmapInfoHeader j = h;
    j.compression = fourCC('M', 'J', 'P', 'G');
    j.imageSize = (uint32_t)h.width * h.height * 3;
    return file.setFormat(j);
  }
  return false;
}

// Appends the picture's top-left sourceWidth x sourceHeight stretched to the movie size.
bool MovieRecorder::addFrame(const ByteImage& picture, int sourceWidth, int sourceHeight) {
  // 1. a picture to take the frame from
  if (!picture.N()) {
    QV_WARNING("addFrame: Window not associated with Device Context!\nMaybe uninitialised ?\nFile: "
               << __FILE__);
    return false;
  }
  if (sizeLimitReached) return false;
  if (!file.file) return false;  // the file could not be created, as was reported

  // 2. stretch into the frame: header and bottom-up rows
  if (!stretchToFrame(picture, sourceWidth, sourceHeight, width, height, frame)) {
    QV_WARNING("BitBlt(..) failed!\nFile: " << __FILE__);
    return false;
  }
  BitmapInfoHeader h;
  readBitmapInfoHeader(frame.elements, h);

  // 3. with the first frame: the stream and the compressor named by codec
  if (firstFramePending) {
    const std::string& name = codec;
    compressor = name == "raw" ? rawCompressor : name == "mjpeg" ? mjpegCompressor : noCompressor;
    if (compressor == noCompressor)
      QV_WARNING("unknown movie_codec `" << name << "' (use raw or mjpeg): no frames are recorded");
    AviStreamInfo info;
    info.handler = compressor == mjpegCompressor ? fourCC('M', 'J', 'P', 'G') : 0;
    info.rate = (uint32_t)rate;
    info.suggestedBufferSize = h.imageSize;
    info.width = h.width;
    info.height = h.height;
    rawStream = file.createStream(info);
    firstFramePending = false;
  }

  // 4. the format, set again before every frame
  if (!setCompressedFormat(h)) {
    QV_WARNING("AVIStreamSetFormat(..) failed!\nFile: " << __FILE__);
    return false;
  }

  // 5. the frame at position frameIndex, while the file stays below its size limit
  const unsigned char* data = frame.elements + 40;
  uint32_t size = h.imageSize;
  if (compressor == mjpegCompressor) {
    jpeg.encode(data, h.width, h.height, paddedRowBytes(h.width, 24));
    data = jpeg.output.elements;
    size = jpeg.size;
  }
  if (!file.write((uint32_t)frameIndex, data, size, true)) {
    sizeLimitReached = true;
    QV_WARNING("movie file `" << file.fileName << "' reached the size limit of an AVI file ("
                              << file.sizeLimit << " bytes): no more frames are recorded");
    return false;
  }
  frameIndex += 1;
  return true;
}

// Finishes the file (index and final header) and closes it.
bool MovieRecorder::closeMovie() {
  file.close();
  rawStream = false;
  compressor = noCompressor;
  firstFramePending = true;
  return true;
}
