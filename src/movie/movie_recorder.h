// MovieRecorder: writes what the view shows into an AVI file. Each frame is
// taken from a picture (the view grabbed into a ByteImage), stretched to the
// movie size pixel by pixel (pixels dropped or repeated, never blended) into
// a frame of a 40-byte bitmap header and bottom-up BGR rows padded to 4 bytes,
// and appended through the compressor named by codec (the run's setting
// "movie_codec"): "raw" (the rows as they are) or "mjpeg" (one JPEG picture per
// frame).
// Failures are reported on standard error and the run goes on.
#pragma once

#include <string>

#include "array/array.h"
#include "src/movie/avi_writer.h"
#include "src/movie/jpeg_encoder.h"

class ByteImage;

class MovieRecorder {
 public:
  enum Compressor { noCompressor, rawCompressor, mjpegCompressor };

  bool firstFramePending = true;  // the streams are made with the next frame
  int width = 0, height = 0;      // size of the movie frames
  AviWriter file;
  bool rawStream = false;                // the video stream exists
  Compressor compressor = noCompressor;  // what frames go through; none until the first frame
  int frameIndex = 0;                    // position of the next frame, never reset
  int rate = 0;                          // frames per second
  std::string codec;               // the compressor, raw or mjpeg; set before the first frame
  QV::Array<unsigned char> frame;  // the current frame: header, then rows
  JpegEncoder jpeg;
  bool sizeLimitReached = false;   // reported once per movie

  // Stores the movie size and rate and creates the file; always true.
  bool openMovie(const char* fileName, int width, int height, int rate);

  // Appends the picture's top-left sourceWidth x sourceHeight, stretched to
  // the movie size; false when no frame was appended.
  bool addFrame(const ByteImage& picture, int sourceWidth, int sourceHeight);

  // Finishes and closes the file; always true.
  bool closeMovie();

 private:
  // Gives the stream the frame format through the compressor.
  bool setCompressedFormat(const BitmapInfoHeader& h);
};

// Fills frame with the bitmap header and the bottom-up 24-bit rows of the
// picture's top-left sourceWidth x sourceHeight stretched to width x height
// (colour on colour: destination pixel x takes source pixel x * sourceWidth /
// width); parts outside the picture are black. False for an empty source.
bool stretchToFrame(const ByteImage& picture, int sourceWidth, int sourceHeight, int width,
                    int height, QV::Array<unsigned char>& frame);
