// Every input that once made a reader crash, hang or break a property is read again
// through its fuzzing harness in a child process: the child must come back from the
// harness (the reader finished, halted or exited with its message), never crash.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

// The set-up every harness shares, and the harnesses' entry points, renamed by the build.
extern "C" int LLVMFuzzerInitialize(int*, char***);
#define QV_HARNESS(h) extern "C" int fuzz_##h##_input(const uint8_t* data, size_t size);
QV_HARNESS(array_text)
QV_HARNESS(frame)
QV_HARNESS(config)
QV_HARNESS(dcgraph)
QV_HARNESS(obj)
QV_HARNESS(glm)
QV_HARNESS(lwpr_load)
QV_HARNESS(lwpr_data)
QV_HARNESS(ssgp_load)
QV_HARNESS(urdf)

namespace {

struct Harness {
  const char* target;  // the folder of its regression inputs
  int (*input)(const uint8_t*, size_t);
};

const Harness harnesses[] = {
    {"array_text", fuzz_array_text_input},
    {"frame", fuzz_frame_input},
    {"config", fuzz_config_input},
    {"dcgraph", fuzz_dcgraph_input},
    {"obj", fuzz_obj_input},
    {"glm", fuzz_glm_input},
    {"lwpr_load", fuzz_lwpr_load_input},
    {"lwpr_data", fuzz_lwpr_data_input},
    {"ssgp_load", fuzz_ssgp_load_input},
    {"urdf", fuzz_urdf_input},
};

// The folder of the regression inputs.
std::string regressionFolder() { return QVTest::sourcePath("tests/fuzz_regressions"); }

// The names of the files in folder, or none.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Feeds the bytes to the harness and ends the (child) process with status 0.
void feed(const Harness& h, const std::string& bytes) {
  LLVMFuzzerInitialize(nullptr, nullptr);
  h.input((const uint8_t*)bytes.data(), bytes.size());
  std::exit(0);
}

// The harness of the target.
const Harness& harness(const char* target) {
  for (const Harness& h : harnesses)
    if (std::string(h.target) == target) return h;
  std::abort();
}

}  // namespace

// Every kept input of every reader comes back from its harness.
TEST(FuzzRegressions, EveryInputComesBackFromItsHarness) {
  for (const Harness& h : harnesses) {
    std::string folder = regressionFolder() + "/" + h.target;
    for (const std::string& name : filesIn(folder)) {
      SCOPED_TRACE(std::string(h.target) + "/" + name);
      std::string bytes = QVTest::readFile(folder + "/" + name);
      EXPECT_EXIT(feed(h, bytes), ::testing::ExitedWithCode(0), "");
    }
  }
}

// The inputs that found a fault, each with the message it must now end with.
TEST(FuzzRegressions, FoundFaultsNowEndWithTheirMessage) {
  struct Case {
    const char* target;
    const char* file;
    const char* message;  // on standard error
  } cases[] = {
      // a declared extent of 822222222 elements: memory refused, or the missing elements
      {"array_text", "huge_declared_extent",
       "QV::Array failed memory allocation|could not read 1-th element of an array"},
      // a 2888888 x 0 x 0 array reads and writes back (2888888 empty lines)
      {"array_text", "empty_array_of_many_lines", ""},
      // three vertices and no triangle: the smoothing says so for each vertex
      {"glm", "vertices_without_triangles", "vertex w/o a triangle\n.*vertex w/o a triangle"},
      // a model file cut after a number, where the stream's position is lost at its end
      {"ssgp_load", "model_cut_after_a_number",
       "is damaged: its counts call for 92 numbers, but it has only 130 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + "/" + c.file);
    std::string bytes = QVTest::readFile(regressionFolder() + "/" + c.target + "/" + c.file);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EXIT(feed(harness(c.target), bytes), ::testing::ExitedWithCode(0), c.message);
  }
}
