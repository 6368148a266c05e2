// A single progress line on standard error, rewritten in place, when it is a terminal.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace QV {

class ProgressLine {
 public:
  // Starts timing the run of lastStep + 1 steps.
  void start(uint32_t lastStep, double step) {
    enabled = isatty(2);
    last = lastStep;
    dt = step;
    started = std::chrono::steady_clock::now();
  }

  // Rewrites the line at most twice a second: step, simulated time, speed, time left.
  void update(uint32_t j) {
    if (!enabled) return;
    auto now = std::chrono::steady_clock::now();
    if (now - shown < std::chrono::milliseconds(500) && j != last) return;
    shown = now;
    double wall = std::chrono::duration<double>(now - started).count();
    double rate = wall > 0 ? (j + 1) / wall : 0;
    double left = rate > 0 ? (last - j) / rate : 0;
    fprintf(stderr, "\rstep %u/%u  t = %.2f s  %.0f steps/s  %.0f s left   ", j, last, j * dt,
            rate, left);
    if (j == last) fprintf(stderr, "\n");
  }

  // Ends the line when the run stops early.
  void finish() {
    if (enabled) fprintf(stderr, "\n");
  }

 private:
  bool enabled = false;
  uint32_t last = 0;
  double dt = 0;
  std::chrono::steady_clock::time_point started, shown;
};

}  // namespace QV
