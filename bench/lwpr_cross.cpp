// Learns the cross function from 500 noisy points presented 20 times (initD 25 I,
// the other settings at their defaults) and prints the nMSE on the noiseless
// 41 x 41 grid with the receptive-field count; then the same with alpha 250,
// where the distance metrics adapt noticeably. Settings given on the command line apply
// (lwpr_cross -metric_rule elementwise).
#include <iostream>
#include <vector>

#include "app/learner_reader.h"
#include "bench/lwpr_cross.h"
#include "std/log.h"

int main(int argc, char** argv) {
  // further settings (e.g. -metric_rule elementwise) follow on the command line
  char nolog[] = "-nolog", verbosity[] = "-verbosity", zero[] = "0";
  std::vector<char*> args = {argv[0], nolog, verbosity, zero};
  for (int i = 1; i < argc; i++) args.push_back(argv[i]);
  args.push_back(nullptr);
  QV::startup((int)args.size() - 1, args.data());
  for (double alpha : {0.01, 250.0}) {
    double total = 0;
    for (unsigned seed = 1; seed <= 5; seed++) {
      LwprModel m(QV::readLwprSettings());
      m.alpha = alpha;
      LwprCross::setInitialMetric(m, 25);
      LwprCross::train(m, 500, 20, seed);
      double nmse = LwprCross::gridNmse(m);
      total += nmse;
      std::cout << "alpha " << alpha << ", seed " << seed << ": nMSE " << nmse << ", "
                << m.rfCount(0) << " receptive fields, " << m.averageProjections(0)
                << " projections on average" << std::endl;
    }
    std::cout << "alpha " << alpha << ": mean nMSE " << total / 5 << std::endl;
  }
  return 0;
}
