#include "src/movie/jpeg_encoder.h"

#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include "std/check.h"

// The libjpeg compressor with its error handler and its memory destination.
struct JpegEncoder::Codec {
  jpeg_compress_struct compressor;
  jpeg_error_mgr errors;
  jpeg_destination_mgr destination;
};

// A libjpeg failure stops the program with libjpeg's own message.
static void jpegFailed(j_common_ptr info) {
  char message[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, message);
  QV_HALT("JPEG encoding failed: " << message);
}

// The owning encoder of a compressor.
static JpegEncoder& ownerOf(j_compress_ptr c) {
  return *reinterpret_cast<JpegEncoder*>(c->client_data);
}

// Destination start: the whole output buffer is free.
static void startOutput(j_compress_ptr c) {
  JpegEncoder& e = ownerOf(c);
  c->dest->next_output_byte = e.output.elements;
  c->dest->free_in_buffer = e.output.N();
}

// Destination full: the buffer doubles, the bytes so far are kept.
static boolean growOutput(j_compress_ptr c) {
  JpegEncoder& e = ownerOf(c);
  uint32_t used = e.output.N();
  e.output.resizeKeep(2 * used);
  c->dest->next_output_byte = e.output.elements + used;
  c->dest->free_in_buffer = e.output.N() - used;
  return TRUE;
}

// Destination end: size := bytes written.
static void endOutput(j_compress_ptr c) {
  JpegEncoder& e = ownerOf(c);
  e.size = (uint32_t)(e.output.N() - c->dest->free_in_buffer);
}

// A compressor writing into output, with libjpeg's failures turned into halts.
JpegEncoder::JpegEncoder() : codec(new Codec) {
  codec->compressor.err = jpeg_std_error(&codec->errors);
  codec->errors.error_exit = jpegFailed;
  jpeg_create_compress(&codec->compressor);
  codec->compressor.client_data = this;
  codec->destination.init_destination = startOutput;
  codec->destination.empty_output_buffer = growOutput;
  codec->destination.term_destination = endOutput;
  codec->compressor.dest = &codec->destination;
}

// Releases the compressor.
JpegEncoder::~JpegEncoder() {
  jpeg_destroy_compress(&codec->compressor);
  delete codec;
}

// Encodes bottom-up BGR rows (stride bytes apart) as one baseline JPEG picture.
void JpegEncoder::encode(const unsigned char* rows, int width, int height, uint32_t stride) {
  // output buffer: at least the size of the raw picture, kept for the next frame
  uint32_t rawBytes = (uint32_t)width * height * 3 + 1024;
  if (output.N() < rawBytes) output.resize(rawBytes);

  // parameters: BGR input, default tables, the chosen quality
  jpeg_compress_struct& c = codec->compressor;
  c.image_width = (JDIMENSION)width;
  c.image_height = (JDIMENSION)height;
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);

  // scan lines top-down: line i is row height - 1 - i of the bottom-up picture
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW line = (JSAMPROW)(rows + (size_t)(height - 1 - c.next_scanline) * stride);
    jpeg_write_scanlines(&c, &line, 1);
  }
  jpeg_finish_compress(&c);
}
