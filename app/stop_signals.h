// The first SIGINT or SIGTERM asks the run to stop after its current step (or,
// during start-up, before the data files are opened); the second one ends the
// process at once with the signal's default action.
#pragma once

namespace QV {

// Installs the two handlers and forgets any earlier signal.
void installStopSignals();

// Puts back the handlers that were there before installStopSignals.
void restoreStopSignals();

// The signal that asked the run to stop, 0 when none came.
int stopSignal();

}  // namespace QV
