// Replays the training and test rows of a recorded run through a model and
// compares, at every learn and every prediction, the fields the activation
// scan updates and uses with those the field-by-field activation (the form
// learn and predict took before the scan) selects; differences are allowed
// only where an activation lies within rounding of a threshold. It also
// compares the model's predictions with those of the literal form.
#pragma once

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/lwpr/lwpr.h"
#include "tests/lwpr/lwpr_literal.h"

namespace LwprReplay {

// The rows of a data file (one row per line, numbers separated by blanks) as 1 x width arrays.
inline std::vector<QV::arr> readRows(const std::string& path) {
  std::vector<QV::arr> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<double> v;
    double x;
    while (words >> x) v.push_back(x);
    if (v.empty()) continue;
    QV::arr row(1, (uint32_t)v.size());
    for (uint32_t i = 0; i < row.N(); i++) row.elements[i] = v[i];
    rows.push_back(row);
  }
  return rows;
}

// What the replay found.
struct Findings {
  long visits = 0;             // field activations compared
  long updated = 0;            // updates of fields (w > 0.001)
  long used = 0;               // fields taking part in predictions
  long differences = 0;        // decisions that differ away from a threshold
  long nearThreshold = 0;      // decisions that differ within rounding of a threshold
  double activationError = 0;  // largest relative difference of computed activations
  double predictionError = 0;  // largest difference of the predictions to the literal form
  std::string first;           // the first difference, described
};

// Whether activation a lies within rounding (1e-9 relative) of the threshold t.
inline bool nearThreshold(double a, double t) { return std::fabs(a - t) <= 1e-9 * t; }

// Counts a decision that differs between the reference activation a (decided ra) and the
// scan's s (decided rs): near a threshold (a within rounding of one of the two given) or not.
inline void compare(Findings& f, double a, double s, bool ra, bool rs, double threshold1,
                    double threshold2, const char* what, long row, uint32_t o, uint32_t k) {
  if (s != 0 && a != 0) f.activationError = std::max(f.activationError, std::fabs(s - a) / a);
  if (ra == rs) return;
  if (nearThreshold(a, threshold1) || nearThreshold(a, threshold2)) {
    f.nearThreshold++;
    return;
  }
  if (!f.differences++) {
    std::ostringstream os;
    os << what << " of field " << k << " of output " << o << " at row " << row << ": activation "
       << a << ", scan " << s;
    f.first = os.str();
  }
}

// The normalised copy of a row.
inline QV::arr normalised(const LwprModel& m, const QV::arr& row) {
  QV::arr x(row.N());
  for (uint32_t i = 0; i < x.N(); i++)
    x(i) = row.elements[i] / (m.normalization.N() ? m.normalization(i) : 1.0);
  return x;
}

// Compares the fields used by a prediction at the normalised x in both forms.
inline void comparePrediction(LwprModel& m, Findings& f, const QV::arr& x, long row) {
  QV::arr z, lanes;  // x - c of a field and of the scan's group of 4
  double limit = m.predictionLimit(), d[4];
  for (uint32_t o = 0; o < m.outDim; o++)
    for (uint32_t k = 0; k < m.rfCount(o); k++) {
      const Lmodel& rf = m.rfs(o)(k);
      if (k % 4 == 0) m.outputs[o].scan.distances(d, lanes, k / 4, x, limit);
      if (!rf.trustworthy) continue;
      double a = LwprField::activation(z, rf, x);
      double s = m.outputs[o].scan.activation(z, d[k % 4], k, rf, x, limit);
      bool useA = a >= m.cut_off && a != 0, useS = s >= m.cut_off && s != 0;
      f.used += useA;
      f.visits++;
      compare(f, a, s, useA, useS, m.cut_off, std::exp(-50.0), "use in a prediction", row, o, k);
    }
}

// Replays the run: before every learn the update decisions of every field, after every
// `predictEvery' training rows the use decisions at every `testStride'-th test row seen so
// far (rows are matched by position: test row i comes about after training row i), and at
// the end the predictions of all test rows against the literal form.
inline Findings replay(LwprModel& m, const std::vector<QV::arr>& inputs,
                       const std::vector<QV::arr>& targets, const std::vector<QV::arr>& tests,
                       long predictEvery, long testStride) {
  Findings f;
  for (size_t i = 0; i < inputs.size(); i++) {
    if (m.dimensionsSet) {
      QV::arr x = normalised(m, inputs[i]), z, lanes;
      m.prepareWork();
      double limit = m.learningLimit(), d[4];
      for (uint32_t o = 0; o < m.outDim; o++)
        for (uint32_t k = 0; k < m.rfCount(o); k++) {
          const Lmodel& rf = m.rfs(o)(k);
          if (k % 4 == 0) m.outputs[o].scan.distances(d, lanes, k / 4, x, limit);
          double a = LwprField::activation(z, rf, x);
          double s = m.outputs[o].scan.activation(z, d[k % 4], k, rf, x, limit);
          f.visits++;
          f.updated += a > 0.001;
          compare(f, a, s, a > 0.001, s > 0.001, 0.001, 0.001, "update", (long)i, o, k);
        }
    }
    m.learn(inputs[i], targets[i]);
    if ((long)i % predictEvery == predictEvery - 1) {
      m.prepareWork();
      for (size_t t = 0; t < tests.size() && t <= i; t += testStride)
        comparePrediction(m, f, normalised(m, tests[t]), (long)t);
    }
  }

  // every test row in the fast and in the literal form, as one batch
  if (!tests.empty()) {
    QV::arr batch((uint32_t)tests.size(), tests[0].N()), fast, literal;
    for (uint32_t t = 0; t < batch.d0(); t++)
      for (uint32_t j = 0; j < batch.d1(); j++) batch(t, j) = tests[t].elements[j];
    m.predict(batch, fast);
    LwprLiteral::predict(m, batch, literal);
    for (uint32_t i = 0; i < fast.N(); i++) {
      double scale = std::max(std::fabs(literal.elements[i]), 1.0);
      f.predictionError =
          std::max(f.predictionError, std::fabs(fast.elements[i] - literal.elements[i]) / scale);
    }
  }
  return f;
}

}  // namespace LwprReplay
