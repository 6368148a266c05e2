// lwpr: trains an LWPR model (or, with `-learner ssgp', a sparse-spectrum GP)
// on plain number files, predicts with a saved model, or reports on one.
//
//   lwpr train INPUTS TARGETS MODEL   one sample per line, inputs and targets line by line
//   lwpr predict MODEL INPUTS         one line of predictions per input line (with
//                                     -variance 1: followed by their variances)
//   lwpr report MODEL                 the model's report
//
// Settings are given as "-tag value" options or in QV.cfg, as in the simulator;
// `normalize' (none, std or range) derives the input divisors from the training inputs;
// `learner' (lwpr or ssgp) picks the model, with its settings, for all three verbs.
// No log is written unless -log FILE asks for one, so that a run folder's QV.log stays.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/learner_reader.h"
#include "app/model_settings.h"
#include "app/settings_table.h"
#include "array/array_text.h"
#include "src/learner/learner.h"
#include "std/check.h"
#include "std/log.h"
#include "std/output_file.h"
#include "std/parameter.h"

using QV::arr;

// The widest input and target lines: a receptive field keeps several matrices of
// inputs x inputs doubles (2048 inputs: 32 MB each).
static const uint32_t maxWidth = 2048;

// The longest line read: 64 characters for each of the widest line's values. A file without
// line ends (a device such as /dev/zero, a binary file) is refused at this length instead of
// being read into memory without end.
static const size_t maxLineLength = 64 * (size_t)maxWidth;

// The most values of one file: 2^27 doubles take 1 GiB.
static const uint64_t maxValues = (uint64_t)1 << 27;

static const char* const usage =
    "usage: lwpr train INPUTS TARGETS MODEL   train a new model, one sample per line\n"
    "       lwpr predict MODEL INPUTS         one line of predictions per input line\n"
    "         -variance 1: each line ends with the predictions' variances (inf: no answer)\n"
    "       lwpr report MODEL                 the model's report\n"
    "options: -tag value (settings, as in QV.cfg), -log FILE (a log of the run), --help\n"
    "         -learner ssgp: the sparse-spectrum GP instead of LWPR, for all three verbs\n"
    "lines hold at most 2048 values (131072 characters), files at most 134217728 values\n"
    "inputs of unit scale (e.g. in [-1, 1]): -normalize std -initD \"<3:1,1,1 50>\" (the cross\n"
    "function from 2000 samples: nMSE 0.017); the default initD of 0.1 makes one receptive field\n"
    "cover all the data; -alpha 250 lets the metric adapt\n";

// The positional words of the command line: everything but "-tag value" pairs and -nolog.
static std::vector<const char*> positionalWords(int argc, char** argv) {
  std::vector<const char*> words;
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] == '-' && argv[i][1]) {
      if (std::strcmp(argv[i], "-nolog") && std::strcmp(argv[i], "--help")) i++;
      continue;
    }
    words.push_back(argv[i]);
  }
  return words;
}

// Once the settings are read: every tag given must name a setting (status 2 otherwise);
// the simulator's settings are known too, since the tools share their configuration files.
static void checkNames() {
  std::vector<std::string> known = QV::settingTags();
  known.push_back("normalize");
  known.push_back("variance");
  QV::checkSettingNames(known, true);
}

// Reads the next line of is into line, without its line end; false at the end of the input.
// A line longer than maxLineLength or holding a NUL byte stops with status 2, naming the file.
static bool readLine(std::istream& is, std::string& line, const char* name, uint32_t lineNumber) {
  line.clear();
  std::streambuf* in = is.rdbuf();
  int c = in->sbumpc();
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    if (c == 0)
      QV_USAGE_HALT("file `" << name << "', line " << lineNumber
                             << ": holds a NUL byte; the file must be text, numbers line by line");
    if (line.size() == maxLineLength)
      QV_USAGE_HALT("file `" << name << "', line " << lineNumber << ": longer than "
                             << maxLineLength << " characters; lines hold at most " << maxWidth
                             << " values");
    line.push_back((char)c);
    c = in->sbumpc();
  }
  return true;
}

// Reads a file of numbers, one row per line, every line with as many values as the first.
static void readTable(arr& table, const char* name) {
  std::ifstream is;
  QV::openInputFile(is, name);
  std::string line;
  arr row;
  uint32_t width = 0, lineNumber = 0;
  while (readLine(is, line, name, lineNumber + 1)) {
    lineNumber++;
    // the values of this line
    row.resize(0);
    const char* p = line.c_str();
    for (;;) {
      while (*p == ' ' || *p == '\t' || *p == '\r') p++;
      if (!*p) break;
      char* end;
      double x = std::strtod(p, &end);
      if (end == p || (*end && !std::strchr(" \t\r", *end)) || !std::isfinite(x)) {
        const char* tokenEnd = p + std::strcspn(p, " \t\r");
        QV_HALT("file `" << name << "', line " << lineNumber << ": `"
                         << std::string(p, tokenEnd - p) << "' is not a finite number");
      }
      row.append(x);
      p = end;
    }
    // the first line fixes the width
    if (lineNumber == 1) {
      QV_CHECK(row.N() > 0, "file `" << name << "', line 1: no values");
      QV_CHECK(row.N() <= maxWidth, "file `" << name << "', line 1: " << row.N()
                                             << " values; lines hold at most " << maxWidth);
      width = row.N();
      table.resize(1, width);
      table.removeRow(0);
    }
    QV_CHECK(row.N() == width, "file `" << name << "', line " << lineNumber << ": " << row.N()
                                        << " values instead of " << width);
    if ((uint64_t)lineNumber * width > maxValues)
      QV_USAGE_HALT("file `" << name << "' holds more than " << maxValues << " values (line "
                             << lineNumber << ")");
    table.append(row);
  }
  QV_CHECK(lineNumber > 0, "file `" << name << "' holds no data");
}

// Trains a fresh model on the samples of the two files and saves it; true when saved.
static bool train(const char* inputs, const char* targets, const char* modelFile) {
  arr X, Y;
  readTable(X, inputs);
  readTable(Y, targets);
  if (X.d0() != Y.d0()) {
    bool inputsLonger = X.d0() > Y.d0();
    QV_HALT("file `" << (inputsLonger ? targets : inputs) << "' ends at line "
                     << (inputsLonger ? Y.d0() : X.d0()) << ", but file `"
                     << (inputsLonger ? inputs : targets) << "' has "
                     << (inputsLonger ? X.d0() : Y.d0()) << " lines");
  }

  std::unique_ptr<QV::Learner> model = QV::makeLearner(X.d1(), Y.d1(), QV::readLearnerSettings(X.d1()));
  if (auto* lwpr = dynamic_cast<QV::LwprLearner*>(model.get()))
    QV::checkModelSettings(lwpr->model);
  std::string normalize = QV::Parameter<std::string>("normalize", "none")();
  checkNames();
  if (normalize == "std" || normalize == "range") {
    // the divisors by LWPR's statistics, for either learner (LWPR's own model when it is the
    // learner, so that its settings are read once)
    auto* lwpr = dynamic_cast<QV::LwprLearner*>(model.get());
    std::unique_ptr<LwprModel> other(lwpr ? nullptr : new LwprModel(QV::readLwprSettings()));
    LwprModel& statistics = lwpr ? lwpr->model : *other;
    arr divisors;
    if (normalize == "std") {
      statistics.learnStdNormalization(divisors, X);
    } else {
      statistics.learnRangeNormalization(divisors, X);
      for (uint32_t j = 0; j < divisors.N(); j++)
        QV_CHECK(divisors(j) != 0,
                 "range of " << j << "-th input dimension zero -- can't normalize");
    }
    model->setNormalization(divisors);
  } else {
    QV_CHECK(normalize == "none",
             "setting `normalize' must be none, std or range, not `" << normalize << "'");
  }

  model->learn(X, Y);
  std::cout << "trained on " << X.d0() << " samples:";
  for (uint32_t o = 0; o < model->outputCount(); o++) std::cout << " " << model->unitCount(o);
  std::cout << " " << model->unitName() << std::endl;
  // one receptive field per output is a single linear fit: its metric covers all the data
  bool single = dynamic_cast<QV::LwprLearner*>(model.get()) && model->outputCount() > 0;
  for (uint32_t o = 0; o < model->outputCount(); o++) single = single && model->unitCount(o) == 1;
  if (single)
    QV_WARNING("training ended with one receptive field per output: initD is too small for "
               "the scale of the inputs; for inputs of unit scale try -normalize std -initD "
               "\"<3:1,1,1 50>\"");
  return model->save(modelFile);
}

// Prints the saved model's predictions for every line of the inputs file, with `variance'
// followed by the variance of every prediction (+inf where LWPR has no receptive field that
// answers).
static void predict(const char* modelFile, const char* inputs) {
  std::unique_ptr<QV::Learner> model = QV::makeLearner(0, 0, QV::readLearnerSettings(0));
  model->load(modelFile, true);
  bool variance = QV::Parameter<bool>("variance", false)();
  checkNames();
  arr X, Y;
  readTable(X, inputs);
  QV_CHECK(X.d1() == model->inputCount(), "file `" << inputs << "' has " << X.d1()
                                                   << " values per line, but the model `"
                                                   << modelFile << "' has "
                                                   << model->inputCount() << " inputs");
  model->predict(X, Y);
  if (!variance) {
    QV::writeDataLine(std::cout, {&Y});
    return;
  }
  // predictions and variances side by side, row by row
  uint32_t m = model->outputCount();
  arr both(X.d0(), 2 * m), row(X.d1());
  for (uint32_t i = 0; i < X.d0(); i++) {
    for (uint32_t j = 0; j < X.d1(); j++) row(j) = X(i, j);
    for (uint32_t o = 0; o < m; o++) {
      both(i, o) = Y(i, o);
      both(i, m + o) = model->predictionVariance(row, o);
    }
  }
  QV::writeDataLine(std::cout, {&both});
}

// Prints the saved model's report.
static void report(const char* modelFile) {
  std::unique_ptr<QV::Learner> model = QV::makeLearner(0, 0, QV::readLearnerSettings(0));
  model->load(modelFile, true);
  checkNames();
  model->report(std::cout);
}

// Exit status: 0 done, 1 a failed check, a model that could not be saved or standard output
// that could not be written, 2 a wrong command line or input file.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (!std::strcmp(argv[i], "--help")) {
      std::cout << usage;
      return QV::standardOutputWritten() ? 0 : 1;
    }
  QV::startup(argc, argv, false);
  std::vector<const char*> words = positionalWords(argc, argv);
  std::string verb = words.empty() ? "" : words[0];
  if (verb == "train" && words.size() == 4) {
    if (!train(words[1], words[2], words[3])) return 1;
  } else if (verb == "predict" && words.size() == 3) {
    predict(words[1], words[2]);
  } else if (verb == "report" && words.size() == 2) {
    report(words[1]);
  } else {
    std::cerr << usage;
    return 2;
  }
  return QV::standardOutputWritten() ? 0 : 1;
}
