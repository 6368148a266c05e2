// Conversions between numpy arrays and QV arrays, and the data files of a run
// read into numpy arrays.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "python/module.h"

namespace invdyn {

// A C-contiguous copy of a 1-D or 2-D numpy array (or array-like) of doubles.
void toArray(QV::arr& a, py::handle value, const char* what) {
  auto source = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(value);
  if (!source) {
    PyErr_Clear();
    throw py::type_error(std::string(what) + " must be an array of numbers");
  }
  if (source.ndim() == 1) {
    a.resize((uint32_t)source.shape(0));
  } else if (source.ndim() == 2) {
    a.resize((uint32_t)source.shape(0), (uint32_t)source.shape(1));
  } else {
    throw py::value_error(std::string(what) + " must have 1 or 2 dimensions, not " +
                          std::to_string(source.ndim()));
  }
  if (a.N()) std::memcpy(a.elements, source.data(), sizeof(double) * a.N());
}

// A fresh numpy array holding a copy of a.
py::array_t<double> toNumpy(const QV::arr& a) {
  std::vector<py::ssize_t> shape;
  if (a.nd() >= 1) shape.push_back(a.d0());
  if (a.nd() >= 2) shape.push_back(a.d1());
  if (a.nd() >= 3) shape.push_back(a.d2());
  py::array_t<double> out(shape);
  if (a.N()) std::memcpy(out.mutable_data(), a.elements, sizeof(double) * a.N());
  return out;
}

// The rows of a data file: the numbers of every non-empty line; all rows as wide as the first.
py::array_t<double> readDataFile(const std::string& path) {
  std::ifstream is(path);
  if (!is) throw py::value_error("could not open file `" + path + "' for input");
  std::vector<double> values;
  size_t width = 0, rows = 0, lineNumber = 0;
  std::string line;
  while (std::getline(is, line)) {
    lineNumber++;
    // the numbers of this line
    size_t before = values.size();
    const char* p = line.c_str();
    for (;;) {
      char* end;
      double x = std::strtod(p, &end);
      if (end == p) break;
      values.push_back(x);
      p = end;
    }
    while (*p == ' ' || *p == '\t' || *p == '\r') p++;
    if (*p)
      throw py::value_error("file `" + path + "', line " + std::to_string(lineNumber) +
                            ": not a number: `" + std::string(p) + "'");
    size_t count = values.size() - before;
    if (!count) continue;
    // the first row fixes the width
    if (!rows) width = count;
    if (count != width)
      throw py::value_error("file `" + path + "', line " + std::to_string(lineNumber) + ": " +
                            std::to_string(count) + " values instead of " + std::to_string(width));
    rows++;
  }
  py::array_t<double> out({(py::ssize_t)rows, (py::ssize_t)width});
  if (!values.empty()) std::memcpy(out.mutable_data(), values.data(), sizeof(double) * values.size());
  return out;
}

}  // namespace invdyn
