// The run driver: start-up, the step loop and the end of run of one experiment.
#pragma once

namespace QV {

// Runs one experiment with the program's arguments; returns the exit status.
int runDriver(int argc, char** argv);

}  // namespace QV
