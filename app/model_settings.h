// Checks of the model's settings that make a run meaningless although they are
// finite numbers: forgetting factors outside (0, 1], initial metrics that are not
// positive. They stop at start-up naming the setting (status 2).
#pragma once

#include <cstdint>

class LwprModel;

namespace QV {

// Stops unless the forgetting factors lie in (0, 1] and initD's entries (the diagonal
// of a full slice) are positive.
void checkModelSettings(const LwprModel& model);

}  // namespace QV
