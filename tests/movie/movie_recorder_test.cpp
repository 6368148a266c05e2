// The movie recorder: the stretch into frames, the reports, and whole movies
// checked with a real reader (ffprobe and ffmpeg).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "src/image/byte_image.h"
#include "src/movie/movie_recorder.h"
#include "test_support.h"
#include "tests/view/gui_fixture.h"

namespace {

// Stretches pictures into 24-bit frames, records movies with MovieRecorder and compares the
// results with the source pixels. The stretch tests look at the frame buffer directly; the others
// set a codec, open, add frames and close, and run ffprobe or ffmpeg only after closing. Failures
// are checked by capturing standard error around the calls that should report them. The tests
// share one 400 x 400 picture, refilled before each test and overwritten by record(), so it must
// be filled again with seed 0 before it is compared with frame 0.
class MovieTest : public testing::Test {
 protected:
  QVTest::TempDir dir;
  ByteImage picture;

  static void SetUpTestSuite() { QVTest::useOffscreenApplication(); }

  void SetUp() override {
    QVTest::useCommandLine({});
    QVTest::fillTestPicture(picture, 400, 400);
  }

  // Records frames of picture (with the frame number as seed) into name through the codec.
  void record(const std::string& name, int frames, int w = 400, int h = 400, const char* codec = "raw") {
    MovieRecorder m;
    m.codec = codec;
    EXPECT_TRUE(m.openMovie(name.c_str(), w, h, 25));
    for (int i = 0; i < frames; i++) {
      QVTest::fillTestPicture(picture, 400, 400, i);
      // ASSERT leaves only this helper, not the calling test, which then goes on to its own
      // checks.
      ASSERT_TRUE(m.addFrame(picture, 400, 400));
    }
    EXPECT_TRUE(m.closeMovie());
    EXPECT_EQ(m.frameIndex, frames);
  }

  // What a shell command prints on standard output.
  std::string shell(const std::string& command) {
    // Runs inside the temporary folder, so relative output names in a command land there.
    QVTest::RunResult r = QVTest::runProgram("/bin/sh", {"-c", command}, dir.path());
    EXPECT_TRUE(r.exited && r.status == 0) << command << "\n" << r.err;
    return r.out;
  }

  // ffprobe's width, height, frame rate and decoded frame count of the one video stream.
  std::string probe(const std::string& name) {
    // With -count_frames ffprobe decodes the stream and counts, so the last field does not rest on
    // the number in the file's header. The name is pasted in unquoted and must hold no spaces.
    return shell("ffprobe -v error -count_frames -show_entries "
                 "stream=codec_type,width,height,r_frame_rate,nb_read_frames -of csv=p=0 " +
                 name);
  }

  // Frame 0 decoded by ffmpeg as 24-bit BGR rows, top line first.
  std::string firstFrame(const std::string& name) {
    shell("ffmpeg -v error -y -i " + name + " -frames:v 1 -f rawvideo -pix_fmt bgr24 frame0.bgr");
    return QVTest::readFile(dir.file("frame0.bgr"));
  }

  // The displayed picture (rows flipped) as 24-bit BGR, top line first.
  static std::string displayed(const ByteImage& p) {
    std::string s;
    int h = (int)p.d0(), w = (int)p.d1();
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        for (int c = 0; c < 3; c++) s.push_back((char)p(h - 1 - y, x, c));
    // Row h - 1 is the top line of the display. Only channels 0 to 2 are taken, to match ffmpeg's
    // bgr24; a fourth one is skipped.
    return s;
  }
};

TEST_F(MovieTest, A400PictureFillsA400FrameUnscaled) {
  QV::Array<unsigned char> frame;
  ASSERT_TRUE(stretchToFrame(picture, 400, 400, 400, 400, frame));
  BitmapInfoHeader h;
  readBitmapInfoHeader(frame.elements, h);
  EXPECT_EQ(h.size, 40u);
  EXPECT_EQ(h.width, 400);
  EXPECT_EQ(h.height, 400);
  EXPECT_EQ(h.planes, 1);
  EXPECT_EQ(h.bitCount, 24);
  EXPECT_EQ(h.compression, 0u);
  EXPECT_EQ(h.imageSize, 1200u * 400);
  // 400 pixels take 1200 bytes, already a multiple of four, so the rows need no padding and follow
  // the 40-byte header directly.
  ASSERT_EQ(frame.N(), 40u + 1200 * 400);
  // bottom-up rows: frame row r is picture row r, as the grab delivers it
  for (int r : {0, 1, 200, 399})
    for (int x : {0, 7, 399})
      for (int c = 0; c < 3; c++)
        EXPECT_EQ(frame(40 + r * 1200 + 3 * x + c), picture(r, x, c)) << r << " " << x;
}

TEST_F(MovieTest, StretchingDropsOrRepeatsPixelsAndNeverBlends) {
  // a 3 x 2 source (picture's top-left, as displayed) into a 7 x 5 frame
  ByteImage small;
  small.resize(4, 5, 4);
  // 37 and 251 share no factor, so the 80 bytes all differ and a pixel taken from the wrong place
  // cannot match by chance.
  for (uint32_t i = 0; i < small.N(); i++) small.elements[i] = (unsigned char)(i * 37 % 251);
  QV::Array<unsigned char> frame;
  ASSERT_TRUE(stretchToFrame(small, 3, 2, 7, 5, frame));
  uint32_t stride = paddedRowBytes(7, 24);
  EXPECT_EQ(stride, 24u);
  // Frame row 0 is the bottom line: line = 4, sy = 4 * 2 / 5 = 1, row = 2. Frame row 4 is the top:
  // line = 0, sy = 0, row = 3. Across, x = 5 reads source column 5 * 3 / 7 = 2.
  for (int r = 0; r < 5; r++) {
    int line = 4 - r;           // destination line from the top
    int sy = line * 2 / 5;      // source line from the top
    int row = 4 - 1 - sy;       // array row of that displayed line
    for (int x = 0; x < 7; x++)
      for (int c = 0; c < 3; c++)
        EXPECT_EQ(frame(40 + r * stride + 3 * x + c), small(row, x * 3 / 7, c)) << r << x;
    // Seven pixels use 21 bytes; the three that pad the row to 24 must be zero.
    for (uint32_t pad = 21; pad < stride; pad++) EXPECT_EQ(frame(40 + r * stride + pad), 0);
  }

  // 200 x 200 into 400 x 400: every pixel becomes a 2 x 2 block
  ASSERT_TRUE(stretchToFrame(picture, 200, 200, 400, 400, frame));
  // The top 200 displayed lines are array rows 200 to 399, so frame row 0 shows row 200 and frame
  // row 399 shows row 399.
  for (int r : {0, 1, 398, 399})
    for (int x : {0, 1, 250, 399})
      for (int c = 0; c < 3; c++)
        EXPECT_EQ(frame(40 + r * 1200 + 3 * x + c), picture(200 + r / 2, x / 2, c)) << r << x;
}

TEST_F(MovieTest, RawMovieIsReadBackExactly) {
  std::string name = dir.file("raw.avi");
  record(name, 199);
  EXPECT_EQ(probe(name), "video,400,400,25/1,199\n");
  // record() left the picture at seed 198, the last frame, but frame 0 was drawn with seed 0.
  QVTest::fillTestPicture(picture, 400, 400, 0);
  std::string decoded = firstFrame(name);
  ASSERT_EQ(decoded.size(), 400u * 400 * 3);
  // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing two strings of 480000
  // bytes.
  EXPECT_TRUE(decoded == displayed(picture));
}

TEST_F(MovieTest, MjpegMovieIsReadBackClosely) {
  std::string name = dir.file("mjpeg.avi");
  record(name, 199, 400, 400, "mjpeg");
  EXPECT_EQ(probe(name), "video,400,400,25/1,199\n");
  QVTest::fillTestPicture(picture, 400, 400, 0);
  std::string decoded = firstFrame(name), source = displayed(picture);
  ASSERT_EQ(decoded.size(), source.size());
  double sum = 0;
  // The casts through unsigned char matter where char is signed: a byte of 200 would otherwise
  // count as -56.
  for (size_t i = 0; i < source.size(); i++)
    sum += std::abs((int)(unsigned char)decoded[i] - (int)(unsigned char)source[i]);
  // JPEG loses detail, so the mean difference per colour byte is bounded, at 3 of 255 steps.
  EXPECT_LT(sum / source.size(), 3.0);
  // and it is compressed
  EXPECT_LT(QVTest::readFile(name).size(), 199u * 400 * 400 * 3 / 4);
}

TEST_F(MovieTest, AnEmptyPictureIsReportedAndPositionsRunOn) {
  std::string name = dir.file("gap.avi");
  MovieRecorder m;
  m.codec = "raw";
  m.openMovie(name.c_str(), 400, 400, 25);
  ASSERT_TRUE(m.addFrame(picture, 400, 400));
  ByteImage none;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(m.addFrame(none, 400, 400));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(m.addFrame(picture, 400, 400));
  // The refused frame takes no position: the second good frame follows the first directly, and the
  // movie holds two frames without a gap.
  EXPECT_EQ(m.frameIndex, 2);
  m.closeMovie();
  // MatchesRegex has to match the whole captured text, so any further output would fail the test
  // too.
  EXPECT_THAT(err, testing::MatchesRegex(
                       "src/movie/movie_recorder.cpp:[0-9]+: addFrame: Window not associated "
                       "with Device Context!\nMaybe uninitialised \\?\nFile: "
                       "src/movie/movie_recorder.cpp\n"));
  EXPECT_EQ(probe(name), "video,400,400,25/1,2\n");
}

TEST_F(MovieTest, WithoutCompressorEveryFrameFailsAtItsFormat) {
  std::string name = dir.file("nocodec.avi");
  MovieRecorder m;
  m.codec = "none-such";
  m.openMovie(name.c_str(), 400, 400, 25);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(m.addFrame(picture, 400, 400));
  EXPECT_FALSE(m.addFrame(picture, 400, 400));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.frameIndex, 0);
  m.closeMovie();
  EXPECT_THAT(err, testing::ContainsRegex("unknown movie_codec `none-such'"));
  std::string report = "AVIStreamSetFormat\\(\\.\\.\\) failed!\nFile: src/movie/movie_recorder.cpp\n";
  // The pattern holds the report twice, so both frames have to fail with a report of their own.
  EXPECT_THAT(err, testing::ContainsRegex(":[0-9]+: " + report + ".*:[0-9]+: " + report));
  EXPECT_EQ(probe(name), "");  // a valid file without a video stream
}

TEST_F(MovieTest, AnUnwritablePathIsReportedAndTheRunGoesOn) {
  MovieRecorder m;
  m.codec = "raw";
  testing::internal::CaptureStderr();
  // Opening and closing return true although there is no file; the failure shows in the message
  // and in addFrame returning false.
  EXPECT_TRUE(m.openMovie("/nonexistent-folder/tmp.avi", 400, 400, 25));
  EXPECT_FALSE(m.addFrame(picture, 400, 400));
  EXPECT_TRUE(m.closeMovie());
  std::string err = testing::internal::GetCapturedStderr();
  // one line with the system's reason; the frames that follow do not repeat it
  EXPECT_THAT(err, testing::MatchesRegex(
                       "[^\n]*: could not open movie file `/nonexistent-folder/tmp.avi' for output: "
                       "No such file or directory\n"));
}

TEST_F(MovieTest, AWriteThatFailsIsReportedWhenTheMovieCloses) {
  // /dev/full can be opened, but writes to it fail for lack of space. Systems without this device
  // skip the test.
  if (!QVTest::fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  MovieRecorder m;
  m.codec = "raw";
  EXPECT_TRUE(m.openMovie("/dev/full", 400, 400, 25));
  testing::internal::CaptureStderr();
  // The result is not checked, since buffered output may hide the error until the file is closed.
  // The capture covers both calls, and together they may print just the one line.
  m.addFrame(picture, 400, 400);
  m.closeMovie();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, testing::MatchesRegex(
                       "[^\n]*: could not write movie file `/dev/full': No space left on device\n"));
}

TEST_F(MovieTest, AtTheSizeLimitFramesStopWithOneWarning) {
  std::string name = dir.file("limit.avi");
  MovieRecorder m;
  m.codec = "raw";
  m.openMovie(name.c_str(), 400, 400, 25);
  // Room for exactly three frames: each needs 8 + 480000 bytes as a chunk and 16 in the index,
  // whose own head takes 8. A fourth would need 480024 more.
  m.file.sizeLimit = AviWriter::headerBytes + 3 * (8 + 480000) + 8 + 3 * 16;
  testing::internal::CaptureStderr();
  int appended = 0;
  // addFrame's bool adds 0 or 1, so the sum counts the accepted frames; the three refused ones may
  // give only one warning between them.
  for (int i = 0; i < 6; i++) appended += m.addFrame(picture, 400, 400);
  std::string err = testing::internal::GetCapturedStderr();
  m.closeMovie();
  EXPECT_EQ(appended, 3);
  EXPECT_EQ(m.frameIndex, 3);
  size_t first = err.find("reached the size limit");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(err.find("reached the size limit", first + 1), std::string::npos) << err;
  EXPECT_EQ(probe(name), "video,400,400,25/1,3\n");
}

TEST_F(MovieTest, AGreyPictureIsRecordedThroughItsColourTable) {
  ByteImage grey;
  grey.resize(2, 2);
  grey(0, 0) = 10, grey(0, 1) = 20, grey(1, 0) = 30, grey(1, 1) = 0;
  grey.falseColour = true;
  QV::Array<unsigned char> frame;
  ASSERT_TRUE(stretchToFrame(grey, 2, 2, 2, 2, frame));
  // bottom-up row 1 is array row 1 (flipRows): values 30 and 0 (white)
  QRgb c30 = ByteImage::falseColourTable[30];
  // Two pixels take 6 bytes, padded to 8, so row 1 starts at 40 + 8. Blue comes first and red
  // third; bytes 3 to 5 are the second pixel, whose value 0 turns into white.
  EXPECT_EQ(frame(40 + 8 + 0), qBlue(c30));
  EXPECT_EQ(frame(40 + 8 + 2), qRed(c30));
  EXPECT_EQ(frame(40 + 8 + 3), 255);
  EXPECT_EQ(frame(40 + 8 + 5), 255);
}

}  // namespace
