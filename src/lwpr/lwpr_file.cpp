// The model file (save, load) and the short report.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "array/array_text.h"
#include "src/lwpr/lwpr.h"
#include "std/check.h"
#include "std/log.h"
#include "std/output_file.h"
#include "std/parameter.h"
#include "std/text.h"

using QV::arr;
using QV::Parameter;

static const char* const unit = "src/lwpr";

// Ends an item's line: the tagged text of a matrix or 3-D array ends its own line.
static void endItem(std::ostream& os, const arr& a) {
  if (QV::rawTextMode || a.nd() < 2) os << '\n';
}

// Writes an array followed by exactly one line end.
static void writeItem(std::ostream& os, const arr& a) {
  os << a;
  endItem(os, a);
}

// Writes a list of vectors followed by a line end.
static void writeItem(std::ostream& os, const QV::Array<arr>& a) { os << a << '\n'; }

// Writes a number or flag followed by a line end.
template <class T>
static void writeItem(std::ostream& os, const T& x) {
  os << x << '\n';
}

// Writes the three groups of one receptive field.
static void writeReceptiveField(std::ostream& os, const Lmodel& rf) {
  writeItem(os, rf.center);
  writeItem(os, rf.mean);
  writeItem(os, rf.meanOutput);
  writeItem(os, rf.weightSum);
  writeItem(os, rf.R);
  writeItem(os, rf.lambda);
  writeItem(os, rf.M);
  writeItem(os, rf.dataCount);
  os << '\n';

  writeItem(os, rf.projections);
  writeItem(os, rf.loadings);
  writeItem(os, rf.directionSums);
  writeItem(os, rf.beta);
  writeItem(os, rf.residualSums);
  writeItem(os, rf.scoreSquares);
  writeItem(os, rf.scoreResiduals);
  writeItem(os, rf.scoreInputs);
  os << '\n';

  writeItem(os, rf.fitErrorSum);
  writeItem(os, rf.predictionErrorSums);
  writeItem(os, rf.traceH);
  writeItem(os, rf.traceR);
  writeItem(os, rf.traceE);
  writeItem(os, rf.penalty);
  writeItem(os, rf.learningRates);
  writeItem(os, rf.logLearningRates);
  writeItem(os, rf.metaTrace);
  writeItem(os, rf.trustworthy);
  writeItem(os, rf.D);
  os << '\n';
}

// Writes the whole model: header, divisors, and every receptive field of every output;
// true when the file is complete.
bool LwprModel::save(const char* filename) {
  std::cout << "saving model" << std::endl;
  QV::rawTextMode = false;
  // the model goes to a temporary file beside the target, which is renamed over
  // the target only once it is complete: an interrupted or failed save keeps
  // the previous model
  QV::OutputFile file;
  if (!file.openBeside(filename)) return false;
  std::ostream& os = file.stream;

  // header
  os << "LWPR\n parameters: " << inDim << ' ' << outDim << ' ' << w_gen << ' ' << w_prune << ' '
     << cut_off << ' ' << updateD << ' ' << add_proj << ' ' << initD << ' ' << init_lambda << ' '
     << tau_lambda << ' ' << final_lambda << ' ' << add_threshold << ' ' << meta << ' ' << meta_rate
     << ' ' << R << ' ' << alpha << ' ' << gamma << ' ' << blend << '\n';
  os << " normalization: ";
  writeItem(os, normalization);

  // receptive fields, output by output
  for (uint32_t o = 0; o < outDim; o++) {
    const QV::Array<Lmodel>& list = rfs(o);
    os << o << "th output dim, #rfs=" << list.N() << '\n';
    for (uint32_t k = 0; k < list.N(); k++) writeReceptiveField(os, list.elements[k]);
  }

  // complete: replace the target
  return file.closeOver(filename);
}

// Reads the items of a model file; every failure stops with the file's name and
// the item that could not be read.
struct ModelFileReader {
  std::istream& is;
  const char* name;
  int output = -1, field = -1;  // where we are, for the messages

  // Halts naming the file, the item and the receptive field being read.
  [[noreturn]] void fail(const char* what, const char* item) {
    std::ostringstream where;
    if (field >= 0) where << " of receptive field " << field;
    if (output >= 0) where << " of output " << output;
    QV_HALT_AT(unit, "model file `" << name << "' " << what << " `" << item << "'" << where.str());
  }

  // Reads the constant token.
  void tag(const char* token) {
    QV::expect(is, token);
    if (is.fail()) fail("is not an LWPR model file or is damaged: no tag", token);
  }

  // Reads a number, a flag or a count.
  template <class T>
  void value(T& x, const char* item) {
    if (!(is >> x)) fail("ends early or is damaged: could not read", item);
  }

  // Reads a count of at most limit.
  uint32_t count(const char* item, long long limit) {
    long long v;
    value(v, item);
    if (v < 0 || v > limit) fail("is damaged: impossible value of", item);
    return (uint32_t)v;
  }

  // The text of the next tagged array "<...>" with its nested arrays, so that a file
  // that ends inside an array is reported as such.
  std::string arrayText(const char* item) {
    QV::skip(is, QV::whiteSpace);
    if (is.peek() != '<') fail("ends early or is damaged: could not read", item);
    std::string text;
    int depth = 0;
    do {
      int c = is.get();
      if (c == std::char_traits<char>::eof()) fail("ends early: could not read", item);
      if (c == '<') depth++;
      if (c == '>') depth--;
      text.push_back((char)c);
    } while (depth > 0);
    return text;
  }

  // Reads an array in its tagged text form.
  void array(arr& a, const char* item) {
    std::istringstream text(arrayText(item));
    QV::read(text, a);
  }

  // Reads a list of vectors "<1:k <1:n ...> ...>".
  void list(QV::Array<arr>& a, const char* item) {
    std::istringstream text(arrayText(item));
    ModelFileReader in{text, name, output, field};
    in.tag("<1:");
    a.resize(in.count(item, 1 << 20));
    for (uint32_t r = 0; r < a.N(); r++) in.array(a(r), item);
    in.tag(">");
  }

  // Checks the shape of an item: a vector of n, or an n x n matrix when square.
  void shape(const arr& a, uint32_t n, bool square, const char* item) {
    bool ok = square ? a.nd() == 2 && a.d0() == n && a.d1() == n : a.nd() == 1 && a.N() == n;
    if (!ok) fail("is damaged: wrong shape of", item);
  }

  // Checks that a list has k vectors of n.
  void shape(const QV::Array<arr>& a, uint32_t k, uint32_t n, const char* item) {
    if (a.N() != k) fail("is damaged: wrong length of", item);
    for (uint32_t r = 0; r < k; r++) shape(a(r), n, false, item);
  }

  // Reads the three groups of a receptive field and checks their shapes against n.
  void receptiveField(Lmodel& rf, uint32_t n) {
    array(rf.center, "center");
    array(rf.mean, "mean");
    value(rf.meanOutput, "meanOutput");
    array(rf.weightSum, "weightSum");
    value(rf.R, "R");
    array(rf.lambda, "lambda");
    array(rf.M, "M");
    array(rf.dataCount, "dataCount");

    list(rf.projections, "projections");
    list(rf.loadings, "loadings");
    list(rf.directionSums, "directionSums");
    array(rf.beta, "beta");
    array(rf.residualSums, "residualSums");
    array(rf.scoreSquares, "scoreSquares");
    array(rf.scoreResiduals, "scoreResiduals");
    list(rf.scoreInputs, "scoreInputs");

    value(rf.fitErrorSum, "fitErrorSum");
    array(rf.predictionErrorSums, "predictionErrorSums");
    array(rf.traceH, "traceH");
    array(rf.traceR, "traceR");
    value(rf.traceE, "traceE");
    value(rf.penalty, "penalty");
    array(rf.learningRates, "learningRates");
    array(rf.logLearningRates, "logLearningRates");
    array(rf.metaTrace, "metaTrace");
    value(rf.trustworthy, "trustworthy");
    array(rf.D, "D");

    // shapes: vectors of n, n x n matrices, R per projection, R + 1 coefficients
    if (rf.R < 2) fail("is damaged: fewer than 2 projections in", "R");
    uint32_t R = rf.R;
    shape(rf.center, n, false, "center");
    shape(rf.mean, n, false, "mean");
    const arr* perProjection[] = {&rf.weightSum,           &rf.lambda,       &rf.dataCount,
                                  &rf.residualSums,        &rf.scoreSquares, &rf.scoreResiduals,
                                  &rf.predictionErrorSums, &rf.traceH,       &rf.traceR};
    for (const arr* a : perProjection) shape(*a, R, false, "per-projection statistics");
    shape(rf.beta, R + 1, false, "beta");
    const arr* matrices[] = {&rf.M, &rf.learningRates, &rf.logLearningRates, &rf.metaTrace, &rf.D};
    for (const arr* a : matrices) shape(*a, n, true, "metric matrices");
    shape(rf.projections, R, n, "projections");
    shape(rf.loadings, R, n, "loadings");
    shape(rf.directionSums, R, n, "directionSums");
    shape(rf.scoreInputs, R, n, "scoreInputs");
  }
};

// Replaces dimensions, settings, divisors and receptive fields by those of the file.
void LwprModel::load(const char* filename, bool keepStoredSettings) {
  QV::rawTextMode = false;
  dimensionsSet = true;
  std::ifstream is;
  QV::openInputFile(is, filename);
  ModelFileReader in{is, filename};

  // header
  in.tag("LWPR");
  in.tag("parameters:");
  inDim = in.count("inDim", 1 << 20);
  outDim = in.count("outDim", 1 << 20);
  in.value(w_gen, "w_gen");
  in.value(w_prune, "w_prune");
  in.value(cut_off, "cut_off");
  in.value(updateD, "updateD");
  in.value(add_proj, "add_proj");
  in.array(initD, "initD");
  in.value(init_lambda, "init_lambda");
  in.value(tau_lambda, "tau_lambda");
  in.value(final_lambda, "final_lambda");
  in.value(add_threshold, "add_threshold");
  in.value(meta, "meta");
  in.value(meta_rate, "meta_rate");
  in.value(R, "R");
  in.value(alpha, "alpha");
  in.value(gamma, "gamma");
  in.value(blend, "blend");
  if (R < 2) in.fail("is damaged: a value below 2 of", "R");

  // the five settings taken again from the parameters
  if (!keepStoredSettings) {
    w_gen = Parameter<double>("w_gen", 0.2)();
    w_prune = Parameter<double>("w_prune", 0.9)();
    cut_off = Parameter<double>("cut_off", 0)();
    updateD = Parameter<bool>("updateD", true)();
    add_proj = Parameter<bool>("add_proj", true)();
  }

  // divisors
  in.tag("normalization:");
  in.array(normalization, "normalization");
  if (normalization.N()) {
    if (normalization.nd() != 1 || (inDim && normalization.N() != inDim))
      in.fail("is damaged: wrong shape of", "normalization");
    for (uint32_t i = 0; i < normalization.N(); i++)
      if (!std::isfinite(normalization(i)) || normalization(i) == 0)
        in.fail("is damaged: a zero divisor in", "normalization");
  }

  // receptive fields, output by output
  rfs.resize(outDim);
  for (uint32_t o = 0; o < outDim; o++) {
    QV::Array<Lmodel>& list = rfs(o);
    in.output = (int)o;
    in.field = -1;
    long long j;
    in.value(j, "output index");
    in.tag("th output dim, #rfs=");
    uint32_t count = in.count("number of receptive fields", 1 << 30);
    QV_CHECK_AT(unit, j == (long long)o, "am I counting wrong?");
    list.resize(0);
    for (uint32_t k = 0; k < count; k++) {
      in.field = (int)k;
      Lmodel& rf = scratch.fresh;
      rf.model = this;
      in.receptiveField(rf, inDim);
      checkFactor(rf);
      rf.cvErrorSum = 0;
      rf.leverageSum = 0;
      list.append(rf);
    }
  }
  modelsAdded = outDim ? (int32_t)rfs(0).N() : 0;
  for (uint32_t o = 0; o < outDim; o++) refreshScan(o);
}

// Dimensions, and per output the receptive fields with their centres and means.
void LwprModel::report(std::ostream& os) {
  os << "LWPR report:"
     << "\n inDim=" << inDim << " outDim=" << outDim << '\n';
  for (uint32_t o = 0; o < outDim; o++) {
    const QV::Array<Lmodel>& list = rfs(o);
    os << o << "th output dimension: # models=" << list.N()
       << ", average # projections=" << averageProjections(o) << '\n';
    for (uint32_t j = 0; j < list.N(); j++)
      os << ' ' << j << "th model: center=" << list.elements[j].center
         << " mean=" << list.elements[j].mean << '\n';
  }
}

// Debugging print of a receptive field's factor M.
void LwprModel::printM(const Lmodel& rf) {
  std::cout << "M : " << rf.M;
  endItem(std::cout, rf.M);
  std::cout.flush();
}
