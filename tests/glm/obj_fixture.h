// Small fixtures for the tests of OBJ reading: a temporary directory with files,
// shapes as OBJ text, and running a statement with its standard output captured.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "test_support.h"

// Runs statement with standard output sent to standard error (for death tests).
#define TO_STDERR(statement) \
  {                          \
    std::fflush(stdout);     \
    dup2(2, 1);              \
    statement;               \
  }

namespace objtest {

// Writes text to the file name in dir and returns its path.
inline std::string write(const QVTest::TempDir& dir, const std::string& name, const std::string& text) {
  std::string path = dir.file(name);
  QVTest::writeFile(path, text);
  return path;
}

// An axis-parallel box with corners lo and hi, six quads counter-clockwise seen from outside.
inline std::string boxOBJ(double x0, double y0, double z0, double x1, double y1, double z1) {
  std::string s;
  char line[200];
  for (int i = 0; i < 8; i++) {
    std::snprintf(line, sizeof line, "v %.17g %.17g %.17g\n", i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0);
    s += line;
  }
  // vertex i has x from bit 0, y from bit 1, z from bit 2
  return s + "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
}

// The tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1), faces counter-clockwise seen from outside.
inline std::string tetrahedronOBJ() {
  return "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
}

}  // namespace objtest
