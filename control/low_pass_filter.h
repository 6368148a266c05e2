// A first-order low-pass filter on one value per joint, with its time constant taken from a
// setting. The run uses two: `acceleration_filter' on the measured joint accelerations that the
// learner is trained and tested on (the finite difference of two velocity readings jitters from
// step to step where a light link answers small torque changes with large accelerations), and
// `model_torque_filter' on the model torque of composite control (the model changes every time
// it learns a sample, and those steps in its torque make the light links ring). A time constant
// of 0 passes the values unchanged.
#pragma once

#include "array/array.h"

namespace QV {

class LowPassFilter {
 public:
  double timeConstant;  // seconds; 0: no filtering
  double gain;          // 1 - exp(-step / timeConstant), the share of a new reading
  bool started = false;
  Array<double> state;  // the filtered values of the last step

  // A filter of time constant tau (seconds, not negative) for n joints and steps of the given
  // length.
  LowPassFilter(double tau, unsigned n, double step);

  // Filters one step's values into out (which may be the input); the first call starts from its
  // reading.
  void filter(const Array<double>& in, Array<double>& out);
};

}  // namespace QV
