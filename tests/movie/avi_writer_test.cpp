// The RIFF layout of the AVI writer, read back with a small chunk walker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/movie/avi_writer.h"
#include "test_support.h"

namespace {

// The little-endian word at offset i of s.
uint32_t word(const std::string& s, size_t i) {
  return (uint32_t)(unsigned char)s[i] | (uint32_t)(unsigned char)s[i + 1] << 8 |
         (uint32_t)(unsigned char)s[i + 2] << 16 | (uint32_t)(unsigned char)s[i + 3] << 24;
}

// A chunk of the file: code, size and where its data starts.
struct Chunk {
  uint32_t id, size;
  size_t data;
};

// The chunks of the range [from, to), checking that they tile it exactly.
std::vector<Chunk> chunksIn(const std::string& s, size_t from, size_t to) {
  std::vector<Chunk> list;
  size_t at = from;
  while (at < to) {
    EXPECT_LE(at + 8, to);
    Chunk c{word(s, at), word(s, at + 4), at + 8};
    list.push_back(c);
    at = c.data + c.size + (c.size & 1);
  }
  EXPECT_EQ(at, to);
  return list;
}

// What a movie file says about itself, walked from the RIFF header down.
struct AviLayout {
  uint32_t riffSize = 0;
  std::string avih, strh, strf;  // the header chunks' data
  std::vector<Chunk> frames;     // the chunks of 'movi'
  size_t moviCode = 0;           // file offset of the 'movi' code
  std::vector<uint32_t> index;   // idx1 words
};

AviLayout walk(const std::string& s) {
  AviLayout a;
  EXPECT_EQ(word(s, 0), fourCC('R', 'I', 'F', 'F'));
  EXPECT_EQ(word(s, 8), fourCC('A', 'V', 'I', ' '));
  a.riffSize = word(s, 4);
  EXPECT_EQ(a.riffSize + 8, s.size());
  for (const Chunk& c : chunksIn(s, 12, s.size())) {
    if (c.id == fourCC('i', 'd', 'x', '1')) {
      for (size_t i = 0; i < c.size; i += 4) a.index.push_back(word(s, c.data + i));
      continue;
    }
    EXPECT_EQ(c.id, fourCC('L', 'I', 'S', 'T'));
    uint32_t kind = word(s, c.data);
    std::vector<Chunk> inner = chunksIn(s, c.data + 4, c.data + c.size);
    if (kind == fourCC('m', 'o', 'v', 'i')) {
      a.moviCode = c.data;
      a.frames = inner;
      continue;
    }
    EXPECT_EQ(kind, fourCC('h', 'd', 'r', 'l'));
    for (const Chunk& h : inner) {
      if (h.id == fourCC('a', 'v', 'i', 'h')) a.avih = s.substr(h.data, h.size);
      if (h.id != fourCC('L', 'I', 'S', 'T')) continue;
      EXPECT_EQ(word(s, h.data), fourCC('s', 't', 'r', 'l'));
      for (const Chunk& t : chunksIn(s, h.data + 4, h.data + h.size)) {
        if (t.id == fourCC('s', 't', 'r', 'h')) a.strh = s.substr(t.data, t.size);
        if (t.id == fourCC('s', 't', 'r', 'f')) a.strf = s.substr(t.data, t.size);
      }
    }
  }
  return a;
}

// A 5 x 3 frame format: 24 bits, rows padded from 15 to 16 bytes.
BitmapInfoHeader smallFormat() {
  BitmapInfoHeader h;
  h.width = 5;
  h.height = 3;
  h.bitCount = 24;
  h.imageSize = paddedRowBytes(5, 24) * 3;
  return h;
}

// A writer with the stream and format of smallFormat at 25 frames per second.
void openSmall(AviWriter& w, const std::string& name) {
  ASSERT_TRUE(w.open(name.c_str()));
  AviStreamInfo info;
  info.rate = 25;
  info.width = 5;
  info.height = 3;
  info.suggestedBufferSize = smallFormat().imageSize;
  ASSERT_TRUE(w.createStream(info));
  ASSERT_TRUE(w.setFormat(smallFormat()));
}

// A temporary movie file and a frame of smallFormat's size.
class AviWriterTest : public testing::Test {
 protected:
  QVTest::TempDir dir;
  std::string name = dir.file("movie.avi");
  std::string frame = std::string(48, 'x');

  // Writes frame at the position.
  bool write(AviWriter& w, uint32_t position) {
    return w.write(position, (const unsigned char*)frame.data(), 48, true);
  }
};

TEST(BitmapInfoHeader, RowsArePaddedToFourBytes) {
  struct Case {
    int32_t width;
    uint16_t bits;
    uint32_t bytes;
  } cases[] = {{400, 24, 1200}, {5, 24, 16}, {1, 24, 4}, {3, 8, 4}, {401, 32, 1604}, {7, 1, 4}};
  for (const Case& c : cases) EXPECT_EQ(paddedRowBytes(c.width, c.bits), c.bytes) << c.width;
}

TEST(BitmapInfoHeader, FortyLittleEndianBytesReadBack) {
  BitmapInfoHeader h = smallFormat();
  h.compression = fourCC('M', 'J', 'P', 'G');
  unsigned char bytes[40];
  writeBitmapInfoHeader(bytes, h);
  EXPECT_EQ(std::string((char*)bytes, 4), std::string("\x28\0\0\0", 4));
  EXPECT_EQ(std::string((char*)bytes + 16, 4), "MJPG");
  BitmapInfoHeader back;
  readBitmapInfoHeader(bytes, back);
  EXPECT_EQ(back.width, 5);
  EXPECT_EQ(back.height, 3);
  EXPECT_EQ(back.planes, 1);
  EXPECT_EQ(back.bitCount, 24);
  EXPECT_EQ(back.compression, h.compression);
  EXPECT_EQ(back.imageSize, 48u);
}

TEST_F(AviWriterTest, HeadersFramesAndIndexTileTheFile) {
  std::vector<std::string> frames = {std::string(48, 'a'), std::string(48, 'b'),
                                     std::string(48, 'c')};
  {
    AviWriter w;
    openSmall(w, name);
    for (uint32_t i = 0; i < frames.size(); i++)
      ASSERT_TRUE(w.write(i, (const unsigned char*)frames[i].data(), 48, true));
  }  // closed by the destructor
  std::string s = QVTest::readFile(name);
  AviLayout a = walk(s);

  // main header: 40000 us per frame, 3 frames, one stream of 5 x 3, with index
  ASSERT_EQ(a.avih.size(), 56u);
  EXPECT_EQ(word(a.avih, 0), 40000u);
  EXPECT_EQ(word(a.avih, 12) & 0x10, 0x10u);
  EXPECT_EQ(word(a.avih, 16), 3u);
  EXPECT_EQ(word(a.avih, 24), 1u);
  EXPECT_EQ(word(a.avih, 32), 5u);
  EXPECT_EQ(word(a.avih, 36), 3u);

  // stream header: video, no handler, 25/1 frames per second, length 3, rectangle 5 x 3
  ASSERT_EQ(a.strh.size(), 56u);
  EXPECT_EQ(a.strh.substr(0, 4), "vids");
  EXPECT_EQ(word(a.strh, 4), 0u);
  EXPECT_EQ(word(a.strh, 20), 1u);
  EXPECT_EQ(word(a.strh, 24), 25u);
  EXPECT_EQ(word(a.strh, 32), 3u);
  EXPECT_EQ(word(a.strh, 36), 48u);
  EXPECT_EQ(word(a.strh, 52), 5u | 3u << 16);

  // stream format: the frame header itself
  unsigned char expected[40];
  writeBitmapInfoHeader(expected, smallFormat());
  EXPECT_EQ(a.strf, std::string((char*)expected, 40));

  // frames as '00db' chunks, and an index entry pointing at each
  ASSERT_EQ(a.frames.size(), 3u);
  ASSERT_EQ(a.index.size(), 12u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(a.frames[i].id, fourCC('0', '0', 'd', 'b'));
    EXPECT_EQ(s.substr(a.frames[i].data, a.frames[i].size), frames[i]);
    EXPECT_EQ(a.index[4 * i], fourCC('0', '0', 'd', 'b'));
    EXPECT_EQ(a.index[4 * i + 1], 0x10u);
    EXPECT_EQ(a.moviCode + a.index[4 * i + 2] + 8, a.frames[i].data);
    EXPECT_EQ(a.index[4 * i + 3], 48u);
  }
}

TEST_F(AviWriterTest, SkippedPositionsBecomeEmptyChunks) {
  {
    AviWriter w;
    openSmall(w, name);
    ASSERT_TRUE(write(w, 2));
  }
  AviLayout a = walk(QVTest::readFile(name));
  ASSERT_EQ(a.frames.size(), 3u);
  EXPECT_EQ(a.frames[0].size, 0u);
  EXPECT_EQ(a.frames[1].size, 0u);
  EXPECT_EQ(a.frames[2].size, 48u);
  EXPECT_EQ(word(a.strh, 32), 3u);
}

TEST_F(AviWriterTest, AWrittenPositionCannotBeWrittenAgain) {
  AviWriter w;
  openSmall(w, name);
  ASSERT_TRUE(write(w, 0));
  EXPECT_DEATH(write(w, 0), "AVI frame position 0 already written");
}

TEST_F(AviWriterTest, StopsBelowItsSizeLimitAndStaysReadable) {
  {
    AviWriter w;
    openSmall(w, name);
    // header, two chunks of 8 + 48 bytes, idx1 head and two entries
    w.sizeLimit = AviWriter::headerBytes + 2 * 56 + 8 + 2 * 16;
    EXPECT_TRUE(write(w, 0));
    EXPECT_TRUE(write(w, 1));
    EXPECT_FALSE(write(w, 2));
    EXPECT_EQ(w.frameCount, 2u);
  }
  std::string s = QVTest::readFile(name);
  EXPECT_EQ(s.size(), AviWriter::headerBytes + 2 * 56 + 8 + 2 * 16);
  AviLayout a = walk(s);
  EXPECT_EQ(a.frames.size(), 2u);
  EXPECT_EQ(a.index.size(), 8u);
}

TEST_F(AviWriterTest, WithoutFormatTheFileHasNoStreamAndNoFrames) {
  {
    AviWriter w;
    ASSERT_TRUE(w.open(name.c_str()));
    EXPECT_FALSE(w.setFormat(smallFormat()));  // no stream yet
    EXPECT_FALSE(w.write(0, nullptr, 0, true));
  }
  AviLayout a = walk(QVTest::readFile(name));
  EXPECT_EQ(word(a.avih, 24), 0u);  // streams
  EXPECT_TRUE(a.frames.empty());
  EXPECT_TRUE(a.index.empty());
}

TEST_F(AviWriterTest, TheFormatCannotChangeAfterTheFirstFrame) {
  AviWriter w;
  openSmall(w, name);
  EXPECT_TRUE(w.setFormat(smallFormat()));
  BitmapInfoHeader other = smallFormat();
  other.width = 6;
  EXPECT_FALSE(w.setFormat(other));
}

TEST(AviWriterFile, AFileInAMissingFolderCannotBeOpened) {
  AviWriter w;
  EXPECT_FALSE(w.open("/nonexistent-folder/x.avi"));
  EXPECT_FALSE(w.createStream(AviStreamInfo()));
  w.close();
}

}  // namespace
