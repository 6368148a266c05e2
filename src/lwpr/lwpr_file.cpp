// The model file (save, load) and the short report.
#include <cerrno>
#include <charconv>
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
#include "std/text.h"

using QV::arr;

static const char* const unit = "src/lwpr";

// Writes x in the fewest digits that read back as exactly x ("0.1", "1e-10",
// "0.31622776601683794"), so that a reloaded model predicts bit for bit as the saved one.
static void writeNumber(std::ostream& os, double x) {
  char text[32];
  std::to_chars_result r = std::to_chars(text, text + sizeof text, x);
  os.write(text, r.ptr - text);
}

// Writes a blank and then x.
static void writeSpaced(std::ostream& os, double x) {
  os << ' ';
  writeNumber(os, x);
}

// Writes the tagged text form of an array ("<0>", "<1:n x ...>", a matrix and a 3-D array
// row by row, each ending its own line) with every element exact.
static void writeArray(std::ostream& os, const arr& a) {
  const double* p = a.elements;
  switch (a.nd()) {
    case 0:
      os << "<0>";
      return;
    case 1:
      os << "<1:" << a.d0();
      for (uint32_t i = 0; i < a.d0(); i++) writeSpaced(os, *p++);
      os << '>';
      return;
    case 2:
      os << "<2:" << a.d0() << ',' << a.d1();
      for (uint32_t i = 0; i < a.d0(); i++) {
        os << '\n';
        for (uint32_t j = 0; j < a.d1(); j++) writeSpaced(os, *p++);
      }
      os << ">\n";
      return;
    default:
      os << "<3:" << a.d0() << ',' << a.d1() << ',' << a.d2();
      for (uint32_t i = 0; i < a.d0(); i++) {
        os << '\n';
        for (uint32_t j = 0; j < a.d1(); j++) {
          for (uint32_t k = 0; k < a.d2(); k++) writeSpaced(os, *p++);
          os << '\n';
        }
      }
      os << ">\n";
  }
}

// Writes the items of a receptive field, one per line, a group ending with an empty line.
struct ItemWriter {
  std::ostream& os;

  // An array, then a line end unless its text (a matrix) ended its line.
  void operator()(const arr& a, const char*) {
    writeArray(os, a);
    if (a.nd() < 2) os << '\n';
  }

  // A list of vectors "<1:k <1:n ...> ...>".
  void operator()(const QV::Array<arr>& a, const char*) {
    os << "<1:" << a.N();
    for (uint32_t r = 0; r < a.N(); r++) {
      os << ' ';
      writeArray(os, a(r));
    }
    os << ">\n";
  }

  void operator()(double x, const char*) {
    writeNumber(os, x);
    os << '\n';
  }
  void operator()(int32_t x, const char*) { os << x << '\n'; }
  void operator()(bool x, const char*) { os << x << '\n'; }
  void groupEnd() { os << '\n'; }
};

// Finds the first item of a receptive field that holds a value that is not a finite number.
struct NonFiniteFinder {
  const char* item = nullptr;  // the item found, or none
  double value = 0;            // its value

  // Notes item when x is not finite and nothing was found before.
  void note(double x, const char* name) {
    if (!item && !std::isfinite(x)) item = name, value = x;
  }
  void operator()(const arr& a, const char* name) {
    for (uint32_t i = 0; i < a.N(); i++) note(a.elements[i], name);
  }
  void operator()(const QV::Array<arr>& a, const char* name) {
    for (uint32_t r = 0; r < a.N(); r++) (*this)(a(r), name);
  }
  void operator()(double x, const char* name) { note(x, name); }
  void operator()(int32_t, const char*) {}
  void operator()(bool, const char*) {}
  void groupEnd() {}
};

// Hands every stored item of a receptive field, in file order, with its name to visit: the
// three groups of the file's layout, each ended by visit.groupEnd().
template <class Field, class Visit>
static void eachItem(Field& rf, Visit& visit) {
  visit(rf.center, "center");
  visit(rf.mean, "mean");
  visit(rf.meanOutput, "meanOutput");
  visit(rf.weightSum, "weightSum");
  visit(rf.R, "R");
  visit(rf.lambda, "lambda");
  visit(rf.M, "M");
  visit(rf.dataCount, "dataCount");
  visit.groupEnd();

  visit(rf.projections, "projections");
  visit(rf.loadings, "loadings");
  visit(rf.directionSums, "directionSums");
  visit(rf.beta, "beta");
  visit(rf.residualSums, "residualSums");
  visit(rf.scoreSquares, "scoreSquares");
  visit(rf.scoreResiduals, "scoreResiduals");
  visit(rf.scoreInputs, "scoreInputs");
  visit.groupEnd();

  visit(rf.fitErrorSum, "fitErrorSum");
  visit(rf.predictionErrorSums, "predictionErrorSums");
  visit(rf.traceH, "traceH");
  visit(rf.traceR, "traceR");
  visit(rf.traceE, "traceE");
  visit(rf.penalty, "penalty");
  visit(rf.learningRates, "learningRates");
  visit(rf.logLearningRates, "logLearningRates");
  visit(rf.metaTrace, "metaTrace");
  visit(rf.trustworthy, "trustworthy");
  visit(rf.D, "D");
  visit.groupEnd();
}

// The tag of the section after the receptive fields that holds what the variance reads
// besides them; files written before it end with the receptive fields.
static const char* const varianceTag = "variance sums:";

// Where the model holds a value that is not a finite number ("`D' of receptive field 3 of
// output 1 is nan"), or "" when it holds none.
static std::string nonFiniteItem(const LwprModel& m) {
  std::ostringstream where;
  NonFiniteFinder find;
  const double header[] = {m.w_gen,      m.w_prune,     m.cut_off,       m.init_lambda,
                           m.tau_lambda, m.final_lambda, m.add_threshold, m.meta_rate,
                           m.alpha,      m.gamma};
  for (double x : header) find(x, "settings");
  find(m.initD, "initD");
  find(m.normalization, "normalization");
  if (find.item) {
    where << '`' << find.item << "' is " << find.value;
    return where.str();
  }
  for (uint32_t o = 0; o < m.outDim; o++)
    for (uint32_t k = 0; k < m.rfs(o).N(); k++) {
      const Lmodel& rf = m.rfs(o).elements[k];
      eachItem(rf, find);
      find(rf.cvErrorSum, "cvErrorSum");
      find(rf.leverageSum, "leverageSum");
      if (find.item) {
        where << '`' << find.item << "' of receptive field " << k << " of output " << o << " is "
              << find.value;
        return where.str();
      }
    }
  return "";
}

// Writes the whole model: header, divisors, every receptive field of every output, and the
// variance sums of every receptive field; true when the file is complete. A model that holds
// a value that is not a finite number is not written (it could not be read back): the
// previous file stays and the reason is reported.
bool LwprModel::save(const char* filename) {
  std::cout << "saving model" << std::endl;
  std::string bad = nonFiniteItem(*this);
  if (!bad.empty()) {
    QV_WARNING("model file `" << filename << "' not saved: the model's " << bad
                              << "; the previous one is kept");
    return false;
  }
  // the model goes to a temporary file beside the target, which is renamed over the target
  // only once it is complete: an interrupted or failed save keeps the previous model
  QV::OutputFile file;
  if (!file.openBeside(filename)) return false;
  std::ostream& os = file.stream;

  // header
  os << "LWPR\n parameters: " << inDim << ' ' << outDim << ' ';
  for (double x : {w_gen, w_prune, cut_off}) {
    writeNumber(os, x);
    os << ' ';
  }
  os << updateD << ' ' << add_proj << ' ';
  writeArray(os, initD);
  for (double x : {init_lambda, tau_lambda, final_lambda, add_threshold})
    writeSpaced(os, x);
  os << ' ' << meta << ' ';
  writeNumber(os, meta_rate);
  os << ' ' << R << ' ';
  writeNumber(os, alpha);
  os << ' ';
  writeNumber(os, gamma);
  os << ' ' << blend << '\n';
  os << " normalization: ";
  ItemWriter write{os};
  write(normalization, "normalization");

  // receptive fields, output by output
  for (uint32_t o = 0; o < outDim; o++) {
    const QV::Array<Lmodel>& list = rfs(o);
    os << o << "th output dim, #rfs=" << list.N() << '\n';
    for (uint32_t k = 0; k < list.N(); k++) eachItem(list.elements[k], write);
  }

  // what the variance reads besides the stored fields: cvErrorSum and leverageSum of every
  // receptive field, output by output; the end line shows the file is whole
  os << varianceTag << '\n';
  for (uint32_t o = 0; o < outDim; o++) {
    const QV::Array<Lmodel>& list = rfs(o);
    os << o << "th output, #rfs=" << list.N() << '\n';
    for (uint32_t k = 0; k < list.N(); k++) {
      writeNumber(os, list.elements[k].cvErrorSum);
      os << ' ';
      writeNumber(os, list.elements[k].leverageSum);
      os << '\n';
    }
  }
  os << "end\n";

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

  // Reads a flag or a count.
  template <class T>
  void value(T& x, const char* item) {
    if (!(is >> x)) fail("ends early or is damaged: could not read", item);
  }

  // Reads a number that must be finite, as one blank-separated word.
  void value(double& x, const char* item) {
    std::string word;
    if (!(is >> word)) fail("ends early: could not read", item);
    x = finite(word.data(), word.data() + word.size(), item);
  }

  // The finite number that the text [p, end) is in full.
  double finite(const char* p, const char* end, const char* item) {
    double x;
    std::from_chars_result r = std::from_chars(p, end, x);
    if (r.ec != std::errc() || r.ptr != end)
      fail(("is damaged: `" + std::string(p, end) + "' is not a number in").c_str(), item);
    if (!std::isfinite(x))
      fail(("is damaged: `" + std::string(p, end) + "' is not a finite number in").c_str(), item);
    return x;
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

  // Reads an array in its tagged text form "<0>", "<1:n ...>", "<2:a,b ...>" or
  // "<3:a,b,c ...>": "<0>" is the empty array (no divisors, say), every element a finite number.
  void array(arr& a, const char* item) {
    std::string text = arrayText(item);
    const char *p = text.data() + 1, *end = text.data() + text.size() - 1;  // inside "<" ">"
    auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };

    // tag: dimensions and extents
    uint32_t d = 0, e[3] = {1, 1, 1};
    std::from_chars_result r = std::from_chars(p, end, d);
    if (r.ec != std::errc() || d > 3) fail("is damaged: no array tag in", item);
    p = r.ptr;
    if (d == 0) {
      if (p != end) fail("is damaged: no array tag in", item);
      a = arr();
      return;
    }
    for (uint32_t k = 0; k < d; k++) {
      if (p == end || *p != (k ? ',' : ':')) fail("is damaged: no array tag in", item);
      r = std::from_chars(p + 1, end, e[k]);
      if (r.ec != std::errc()) fail("is damaged: no array tag in", item);
      p = r.ptr;
    }
    // every element takes at least two characters: nothing larger than the text is made
    if ((double)e[0] * e[1] * e[2] > (double)text.size() / 2)
      fail("is damaged: wrong length of", item);
    if (d == 1) a.resize(e[0]);
    if (d == 2) a.resize(e[0], e[1]);
    if (d == 3) a.resize(e[0], e[1], e[2]);

    // elements, each after white space
    for (uint32_t i = 0; i < a.N(); i++) {
      if (p == end || !blank(*p)) fail("is damaged: wrong length of", item);
      while (p != end && blank(*p)) p++;
      const char* word = p;
      while (p != end && !blank(*p)) p++;
      if (word == p) fail("is damaged: wrong length of", item);
      a.elements[i] = finite(word, p, item);
    }
    while (p != end && blank(*p)) p++;
    if (p != end) fail("is damaged: wrong length of", item);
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

  // Reads an item of a receptive field by its kind.
  void operator()(arr& a, const char* item) { array(a, item); }
  void operator()(QV::Array<arr>& a, const char* item) { list(a, item); }
  void operator()(double& x, const char* item) { value(x, item); }
  void operator()(int32_t& x, const char* item) { value(x, item); }
  void operator()(bool& x, const char* item) { value(x, item); }
  void groupEnd() {}

  // Reads the three groups of a receptive field and checks their shapes against n.
  void receptiveField(Lmodel& rf, uint32_t n) {
    eachItem(rf, *this);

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

// Reads the variance sums of every receptive field, the section after the receptive fields,
// up to its end line. A file that ends with the receptive fields (written before the section
// was added) keeps the sums 0, those of a new receptive field: the variance then starts from
// the stored statistics and the error sums grow again with learning.
static void readVarianceSums(ModelFileReader& in, LwprModel& m) {
  uint32_t outDim = m.outDim;
  QV::skip(in.is, QV::whiteSpace);
  if (in.is.peek() == std::char_traits<char>::eof()) return;
  in.tag(varianceTag);
  for (uint32_t o = 0; o < outDim; o++) {
    QV::Array<Lmodel>& list = m.rfs(o);
    in.output = (int)o;
    in.field = -1;
    long long j;
    in.value(j, "output index of the variance sums");
    if (j != (long long)o) in.fail("is damaged: wrong output index in", "variance sums");
    in.tag("th output, #rfs=");
    if (in.count("number of variance sums", 1 << 30) != list.N())
      in.fail("is damaged: another number of receptive fields in", "variance sums");
    for (uint32_t k = 0; k < list.N(); k++) {
      in.field = (int)k;
      in.value(list.elements[k].cvErrorSum, "cvErrorSum");
      in.value(list.elements[k].leverageSum, "leverageSum");
    }
  }
  in.output = in.field = -1;
  in.tag("end");
  QV::skip(in.is, QV::whiteSpace);
  if (in.is.peek() != std::char_traits<char>::eof())
    in.fail("is damaged: text follows", "end");
}

// Replaces dimensions, settings, divisors and receptive fields by those of the file.
void LwprModel::load(const char* filename, bool keepStoredSettings) {
  // the five learning settings the model has now, which a model loaded to learn on keeps
  const double wGenNow = w_gen, wPruneNow = w_prune, cutOffNow = cut_off;
  const bool updateDNow = updateD, addProjNow = add_proj;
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

  // to learn on: the five learning settings of the model's own settings, not the file's
  if (!keepStoredSettings) {
    w_gen = wGenNow;
    w_prune = wPruneNow;
    cut_off = cutOffNow;
    updateD = updateDNow;
    add_proj = addProjNow;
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
  outputs.resize(outDim);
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
    Lmodel rf;  // each field on its way into the list
    for (uint32_t k = 0; k < count; k++) {
      in.field = (int)k;
      rf.model = this;
      in.receptiveField(rf, inDim);
      LwprField::checkFactor(rf);
      rf.cvErrorSum = 0;
      rf.leverageSum = 0;
      list.append(rf);
    }
  }
  in.output = in.field = -1;
  readVarianceSums(in, *this);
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
