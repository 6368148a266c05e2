// The arrays of the learners' calls: sample rows in, predictions out, shared by
// Lwpr and Ssgp.
#include <cmath>
#include <sstream>
#include <string>

#include "python/module.h"

namespace invdyn {

// The largest magnitude a learner takes in a sample: a square of such a value, and a
// sum of many of them, stay far inside the range of doubles (about 1.8e308).
static const double largestSampleValue = 1e150;

// Raises ValueError naming the first value of x that is not finite or is beyond
// largestSampleValue, as name[row, column] (name[column] for a single 1-D sample).
static void checkSampleValues(const QV::arr& x, const char* name, bool single) {
  for (uint32_t i = 0; i < x.d0(); i++)
    for (uint32_t j = 0; j < x.d1(); j++) {
      double v = x(i, j);
      if (std::fabs(v) <= largestSampleValue) continue;  // false for NaN as well
      std::ostringstream os;
      os << name << "[";
      if (!single) os << i << ", ";
      os << j << "] is " << v << ": the learners take finite values of magnitude at most "
         << largestSampleValue;
      throw py::value_error(os.str());
    }
}

// The rows of X, one 1-D sample as one row; width 0 takes any number of columns. Values
// that are not finite or too large for the learners raise ValueError naming them.
bool sampleRows(QV::arr& x, py::handle X, const char* name, uint32_t width) {
  toArray(x, X, name);
  bool single = x.nd() == 1;
  if (single) x.reshape(1, x.N());
  if (width && x.d1() != width)
    throw py::value_error(std::string(name) + " has " + std::to_string(x.d1()) +
                          " columns, but the model has " + std::to_string(width));
  checkSampleValues(x, name, single);
  return single;
}

// X and Y of learn: as many rows, at least one column each.
void checkSamplePair(const QV::arr& x, const QV::arr& y) {
  if (x.d0() != y.d0())
    throw py::value_error("X has " + std::to_string(x.d0()) + " rows, but Y has " +
                          std::to_string(y.d0()));
  if (!x.d1() || !y.d1()) throw py::value_error("X and Y need at least one column");
}

// The predictions (and variances) as numpy arrays; for one 1-D input the row of its outputs.
py::object predictionResult(const QV::arr& y, const QV::arr& v, bool single, bool variance) {
  py::object predictions = toNumpy(y), variances = toNumpy(v);
  if (single) {
    predictions = predictions[py::int_(0)];
    variances = variance ? variances[py::int_(0)] : variances;
  }
  if (variance) return py::make_tuple(predictions, variances);
  return predictions;
}

// OSError for a model file that was not written (the previous one is kept).
void notWritten(const std::string& path) {
  PyErr_SetString(PyExc_OSError, ("could not write model file `" + path + "'").c_str());
  throw py::error_already_set();
}

}  // namespace invdyn
