// The two-dimensional cross function, the classic LWPR learning test:
// y = max(exp(-10 x1^2), exp(-50 x2^2), 1.25 exp(-5 (x1^2 + x2^2))).
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "src/lwpr/lwpr.h"

namespace LwprCross {

// The noiseless target at (x1, x2).
inline double cross(double x1, double x2) {
  return std::max(std::max(std::exp(-10 * x1 * x1), std::exp(-50 * x2 * x2)),
                  1.25 * std::exp(-5 * (x1 * x1 + x2 * x2)));
}

// Trains m on `points' samples uniform in [-1, 1]^2 with Gaussian noise of 0.1,
// presented `passes' times in random order.
inline void train(LwprModel& m, int points, int passes, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uniform(-1, 1);
  std::normal_distribution<double> noise(0, 0.1);
  std::vector<double> x1(points), x2(points), t(points);
  for (int i = 0; i < points; i++) {
    x1[i] = uniform(rng);
    x2[i] = uniform(rng);
    t[i] = cross(x1[i], x2[i]) + noise(rng);
  }
  std::vector<int> order(points);
  for (int i = 0; i < points; i++) order[i] = i;
  QV::arr x(2), y(1);
  for (int p = 0; p < passes; p++) {
    std::shuffle(order.begin(), order.end(), rng);
    for (int i : order) {
      x(0) = x1[i];
      x(1) = x2[i];
      y(0) = t[i];
      m.learn(x, y);
    }
  }
}

// nMSE of m's predictions on the noiseless 41 x 41 grid over [-1, 1]^2:
// mean squared error divided by the variance of the targets.
inline double gridNmse(LwprModel& m) {
  double se = 0, sum = 0, squares = 0;
  int count = 0;
  QV::arr x(2), prediction;
  for (int i = 0; i <= 40; i++)
    for (int j = 0; j <= 40; j++) {
      x(0) = -1 + i * 0.05;
      x(1) = -1 + j * 0.05;
      double target = cross(x(0), x(1));
      m.predict(x, prediction);
      se += (prediction(0) - target) * (prediction(0) - target);
      sum += target;
      squares += target * target;
      count++;
    }
  double mean = sum / count;
  return (se / count) / (squares / count - mean * mean);
}

// Sets the initial metric of the single output to c I.
inline void setInitialMetric(LwprModel& m, double c) {
  m.initD.resize(1, 1, 1);
  m.initD = c;
}

}  // namespace LwprCross
