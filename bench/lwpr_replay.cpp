// Replays a recorded run (its folder with QV.cfg, train_inputs, train_targets and
// test_inputs) and reports whether the activation scan updated and used the same
// receptive fields as the field-by-field activation, and how closely the
// predictions agree with the literal form. A plain program, not a benchmark:
//   build/bench/lwpr_replay RUN_FOLDER
#include "app/learner_reader.h"
#include "bench/lwpr_replay.h"

#include <iostream>
#include <string>

#include "std/log.h"

// Starts the parameters from the run's configuration, without log or messages.
static void startFrom(const std::string& folder) {
  static std::string cfg = folder + "/QV.cfg";
  static char name[] = "lwpr_replay", nolog[] = "-nolog", cfgTag[] = "-cfg",
              verbosity[] = "-verbosity", zero[] = "0";
  static char* args[] = {name, nolog, cfgTag, &cfg[0], verbosity, zero, nullptr};
  QV::startup(6, args);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: lwpr_replay RUN_FOLDER" << std::endl;
    return 2;
  }
  std::string folder = argv[1];
  std::vector<QV::arr> inputs = LwprReplay::readRows(folder + "/train_inputs");
  std::vector<QV::arr> targets = LwprReplay::readRows(folder + "/train_targets");
  std::vector<QV::arr> tests = LwprReplay::readRows(folder + "/test_inputs");
  if (inputs.empty() || inputs.size() != targets.size()) {
    std::cerr << "lwpr_replay: no training rows in " << folder << std::endl;
    return 1;
  }
  startFrom(folder);

  // the driver's model: divisors (2, 10, 10) per joint
  LwprModel m(QV::readLwprSettings());
  uint32_t width = inputs[0].N();
  m.normalization.resize(width);
  for (uint32_t i = 0; i < width; i++) m.normalization(i) = i % 3 ? 10 : 2;
  LwprReplay::Findings f = LwprReplay::replay(m, inputs, targets, tests, 2000, 7);
  std::cout << "rows: " << inputs.size() << " training, " << tests.size() << " test\n"
            << "activations compared: " << f.visits << " (" << f.updated << " updates, " << f.used
            << " uses in predictions)\n"
            << "differences: " << f.differences
            << (f.differences ? " (first: " + f.first + ")" : "")
            << ", within rounding of a threshold: " << f.nearThreshold << "\n"
            << "largest relative difference of activations: " << f.activationError
            << ", of the predictions to the literal form: " << f.predictionError << std::endl;
  return f.differences ? 1 : 0;
}
