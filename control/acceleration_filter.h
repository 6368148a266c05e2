// A first-order low-pass filter on the measured joint accelerations that the
// learner is trained and tested on. The finite difference of two velocity
// readings jitters from step to step where a light link answers small torque
// changes with large accelerations; the filter smooths that jitter before it
// reaches the model's inputs. A time constant of 0 passes the values unchanged.
#pragma once

#include "array/array.h"

namespace QV {

class AccelerationFilter {
 public:
  double timeConstant;  // seconds; 0: no filtering
  double gain;          // 1 - exp(-step / timeConstant), the share of a new reading
  bool started = false;
  Array<double> state;  // the filtered accelerations of the last step

  // Reads `acceleration_filter' (seconds, default 0) for n joints and steps of the given length.
  AccelerationFilter(unsigned n, double step);

  // Filters one step's accelerations into out; the first call starts from its reading.
  void filter(const Array<double>& acceleration, Array<double>& out);
};

}  // namespace QV
