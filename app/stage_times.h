// Wall time spent in the stages of the step loop, measured only when the
// setting profile is on, and printed at the end of the run.
#pragma once

#include <chrono>
#include <ostream>

namespace QV {

class StageTimes {
 public:
  enum Stage { control, prediction, physics, learning, files, view, stageCount };

  bool enabled = false;

  // Starts timing a stage.
  void begin() {
    if (enabled) started = std::chrono::steady_clock::now();
  }

  // Adds the time since begin() to stage s.
  void end(Stage s) {
    if (enabled)
      seconds[s] += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }

  // Writes the total wall time, the real-time factor and the share of every stage.
  void report(std::ostream& os, double wallSeconds, double simulatedSeconds) const {
    static const char* names[stageCount] = {"control", "prediction", "physics",
                                            "learning", "file output", "view"};
    os << "Wall time: " << wallSeconds << " s for " << simulatedSeconds
       << " s simulated (real-time factor " << simulatedSeconds / wallSeconds << ")" << std::endl;
    double measured = 0;
    for (int s = 0; s < stageCount; s++) measured += seconds[s];
    for (int s = 0; s < stageCount; s++)
      os << "  " << names[s] << ": " << seconds[s] << " s (" << 100 * seconds[s] / wallSeconds
         << " %)" << std::endl;
    os << "  other: " << wallSeconds - measured << " s ("
       << 100 * (wallSeconds - measured) / wallSeconds << " %)" << std::endl;
  }

 private:
  std::chrono::steady_clock::time_point started;
  double seconds[stageCount] = {};
};

}  // namespace QV
