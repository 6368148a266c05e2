// Shared helpers of the LWPR tests: models built from a command line, hand-made
// receptive fields, and the cross function of the learning tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../std/test_support.h"
#include "app/learner_reader.h"
#include "array/array_math.h"
#include "bench/lwpr_cross.h"
#include "lwpr_literal.h"
#include "src/lwpr/lwpr.h"

namespace LwprTest {

// A vector from a list of values.
inline QV::arr vec(std::vector<double> v) {
  QV::arr a((uint32_t)v.size());
  for (uint32_t i = 0; i < a.N(); i++) a(i) = v[i];
  return a;
}

// An r x c matrix from its values in row order.
inline QV::arr mat(uint32_t r, uint32_t c, std::vector<double> v) {
  QV::arr a(r, c);
  for (uint32_t i = 0; i < a.N(); i++) a.elements[i] = v[i];
  return a;
}

// The largest |a(i) - b(i)| relative to the largest |a(i)| (absolute below 1).
inline double relativeDifference(const QV::arr& a, const QV::arr& b) {
  EXPECT_EQ(a.N(), b.N());
  double diff = 0, scale = 1e-300;
  for (uint32_t i = 0; i < a.N() && i < b.N(); i++) {
    diff = std::max(diff, std::fabs(a.elements[i] - b.elements[i]));
    scale = std::max(scale, std::fabs(a.elements[i]));
  }
  return diff / std::max(scale, 1.0);
}

// The command line "test -nolog -verbosity 0" and the given settings, for configured().
inline void configure(std::vector<std::string> args, bool quiet = true) {
  if (quiet) args.insert(args.begin(), {"-verbosity", "0"});
  QVTest::useCommandLine(args);
}

// The model's settings as the program reads them from the command line of configure().
inline LwprSettings configured() { return QV::readLwprSettings(); }

// Gives model n inputs and outputs without learning.
inline void dimension(LwprModel& m, uint32_t in, uint32_t out) {
  m.setDimensions(in, out);
  m.dimensionsSet = true;
}

// A receptive field of output 0 from scratch at center with metric D (M its factor).
inline Lmodel field(LwprModel& m, const QV::arr& center, const QV::arr& D) {
  Lmodel rf;
  m.createFromScratch(rf, center, 0);
  rf.D = D;
  LwprField::choleskyFactor(rf.M, D);
  LwprField::checkFactor(rf);
  return rf;
}

// The activation of rf at x.
inline double activation(const Lmodel& rf, const QV::arr& x) {
  QV::arr z;
  return LwprField::activation(z, rf, x);
}

// One distance-metric update of rf at x with the errors e1 and e2, its activation and scores
// taken here; returns the FieldChange bits.
inline int updateMetric(LwprModel& m, Lmodel& rf, const QV::arr& x, double e1, double e2) {
  QV::arr z, s;
  LwprMetricScratch S;
  double w = LwprField::activation(z, rf, x);
  LwprField::projectInput(s, z, rf, x);
  return m.updateDistanceMetric(S, rf, x, w, s, e1, e2);
}

// The model's activation and the literal quadratic form agree at x: to 1e-12 relative, and
// both exactly 0.
inline void expectSameActivation(LwprModel& m, const Lmodel& rf, const QV::arr& x) {
  double fast = activation(rf, x), literal = LwprLiteral::activation(rf, x);
  if (literal == 0)
    EXPECT_EQ(fast, 0);
  else
    EXPECT_LE(std::fabs(fast - literal), 1e-12 * literal);
}

}  // namespace LwprTest
