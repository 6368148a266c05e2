// Time per movie frame of the 400 x 400 view: the stretch into a frame alone,
// and a whole addFrame with the raw and with the mjpeg codec (file in /tmp).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <string>

#include "src/image/byte_image.h"
#include "src/movie/movie_recorder.h"
#include "std/log.h"

namespace {

// The application object (offscreen) and a library start-up without log.
void startQuietly() {
  static bool done = false;
  if (done) return;
  static int argc = 3;
  static char program[] = "bench", option[] = "-platform", platform[] = "offscreen";
  static char* argv[] = {program, option, platform, nullptr};
  new QApplication(argc, argv);
  static char nolog[] = "-nolog";
  static char* libraryArgv[] = {program, nolog, nullptr};
  QV::startup(2, libraryArgv);
  done = true;
}

// A grabbed-view-like 400 x 400 BGRA picture.
void fillPicture(ByteImage& p) {
  p.resize(400, 400, 4);
  for (uint32_t i = 0; i < p.N(); i++) p.elements[i] = (unsigned char)((i * 7) ^ (i >> 11));
}

void BM_StretchToFrame(benchmark::State& state) {
  startQuietly();
  ByteImage picture;
  fillPicture(picture);
  QV::Array<unsigned char> frame;
  int source = (int)state.range(0);
  for (auto _ : state) {
    stretchToFrame(picture, source, source, 400, 400, frame);
    benchmark::DoNotOptimize(frame.elements);
  }
}
BENCHMARK(BM_StretchToFrame)->Arg(400)->Arg(200);

void addFrames(benchmark::State& state, const char* codec) {
  startQuietly();
  ByteImage picture;
  fillPicture(picture);
  std::string name = "/tmp/movie_bench_" + std::to_string(getpid()) + ".avi";
  MovieRecorder m;
  m.codec = codec;
  m.openMovie(name.c_str(), 400, 400, 25);
  for (auto _ : state) benchmark::DoNotOptimize(m.addFrame(picture, 400, 400));
  m.closeMovie();
  unlink(name.c_str());
}

void BM_AddFrameRaw(benchmark::State& state) { addFrames(state, "raw"); }
void BM_AddFrameMjpeg(benchmark::State& state) { addFrames(state, "mjpeg"); }
BENCHMARK(BM_AddFrameRaw)->Iterations(500);
BENCHMARK(BM_AddFrameMjpeg)->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
