// Gives every test program the project's source and build folders in the
// environment (QV_SOURCE_DIR, QV_BINARY_DIR) unless the caller set them.
#include <cstdlib>

namespace {

// Sets the two variables before any test runs.
struct TestEnvironment {
  TestEnvironment() {
    setenv("QV_SOURCE_DIR", QV_SOURCE_DIR_DEFAULT, 0);
    setenv("QV_BINARY_DIR", QV_BINARY_DIR_DEFAULT, 0);
  }
} testEnvironment;

}  // namespace
