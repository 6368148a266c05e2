// Checks of the model's settings that make a run meaningless although they are
// finite numbers: initial metrics that are not positive or do not fit the robot. They
// stop at start-up naming the setting (status 2).
#pragma once

#include <cstdint>
#include <string>

class LwprModel;

namespace QV {

// Stops unless initD's entries (the diagonal of a full slice) are positive.
void checkModelSettings(const LwprModel& model);

// Makes initD one slice per output of a robot of n joint coordinates (owner names it in
// messages): fewer slices stop with status 2, more are cut to the first n with a warning
// (none for the default initD); slices must fit the 3n inputs.
void fitInitialMetric(LwprModel& model, uint32_t n, const std::string& owner);

}  // namespace QV
