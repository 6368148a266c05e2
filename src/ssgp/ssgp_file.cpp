// The model file: a header line, the settings by name, then the features and
// the linear model, every number as a hexadecimal float so that a model reads
// back bit for bit. Saved through a temporary file renamed over the target.
//
//   SparseSpectrumGp 2
//   inputs n  outputs m  features D  seed s  samples N
//   noise, forgetting, sample_weight        one number each
//   normalization, length_scales            n numbers each
//   residual_sums                           m numbers
//   phases                                  D numbers
//   frequencies                             D lines of n numbers
//   factor                                  D lines, line i: R_ii ... R_i,D-1
//   projected_targets                       D lines of m numbers
//   end                                     the end line: the file is whole
//
// Version 1, the layout without the end line, loads when it is whole all the same: every
// number its counts call for is there and its last line ends with a line break. A program that
// reads only version 1 refuses a version-2 file by its version.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "src/ssgp/ssgp.h"
#include "std/check.h"
#include "std/log.h"
#include "std/output_file.h"

using QV::arr;

static const char* const unit = "src/ssgp";
static const char* const header = "SparseSpectrumGp";
static const int version = 2;

// Writes n numbers as hexadecimal floats on one line.
static void writeNumbers(std::ostream& os, const double* x, uint32_t n) {
  char text[40];
  for (uint32_t i = 0; i < n; i++) {
    std::snprintf(text, sizeof text, "%a", x[i]);
    if (i) os << ' ';
    os << text;
  }
  os << '\n';
}

// The name of the first stored item that holds a value that is not a finite number, with
// that value in x; nullptr when every value is finite.
static const char* nonFiniteItem(const SparseSpectrumGp& m, double& x) {
  struct Item {
    const char* name;
    const double* values;
    size_t count;
  } items[] = {
      {"noise", &m.noise, 1},
      {"forgetting", &m.forgetting, 1},
      {"sample_weight", &m.sampleWeight, 1},
      {"normalization", m.normalization.elements, m.normalization.N()},
      {"length_scales", m.lengthScales.elements, m.lengthScales.N()},
      {"residual_sums", m.residualSums.elements, m.residualSums.N()},
      {"phases", m.phases.elements, m.phases.N()},
      {"frequencies", m.frequencies.elements, m.frequencies.N()},
      {"factor", m.factor.elements, m.factor.N()},
      {"projected_targets", m.projectedTargets.elements, m.projectedTargets.N()},
  };
  for (const Item& item : items)
    for (size_t k = 0; k < item.count; k++)
      if (!std::isfinite(item.values[k])) {
        x = item.values[k];
        return item.name;
      }
  return nullptr;
}

// Writes the whole model to a temporary file and renames it over the target; true when the
// file is complete (otherwise the previous one is kept). A model that holds a value that is
// not a finite number is not written (it could not be read back): the reason is reported.
bool SparseSpectrumGp::save(const char* filename) {
  double bad;
  if (const char* item = nonFiniteItem(*this, bad)) {
    QV_WARNING("model file `" << filename << "' not saved: the model's `" << item << "' holds "
                              << bad << "; the previous one is kept");
    return false;
  }
  QV::OutputFile file;
  if (!file.openBeside(filename)) return false;
  std::ostream& os = file.stream;

  // header and settings
  os << header << ' ' << version << '\n';
  os << "inputs " << inDim << "\noutputs " << outDim << "\nfeatures " << featureCount
     << "\nseed " << seed << "\nsamples " << sampleCount << '\n';
  os << "noise ";
  writeNumbers(os, &noise, 1);
  os << "forgetting ";
  writeNumbers(os, &forgetting, 1);
  os << "sample_weight ";
  writeNumbers(os, &sampleWeight, 1);
  os << "normalization ";
  writeNumbers(os, normalization.elements, inDim);
  os << "length_scales ";
  writeNumbers(os, lengthScales.elements, inDim);
  os << "residual_sums ";
  writeNumbers(os, residualSums.elements, outDim);

  // features and the linear model
  os << "phases\n";
  writeNumbers(os, phases.elements, featureCount);
  os << "frequencies\n";
  for (uint32_t i = 0; i < featureCount; i++)
    writeNumbers(os, frequencies.elements + (size_t)i * inDim, inDim);
  os << "factor\n";
  for (uint32_t i = 0; i < featureCount; i++)
    writeNumbers(os, factor.elements + (size_t)i * featureCount + i, featureCount - i);
  os << "projected_targets\n";
  for (uint32_t i = 0; i < featureCount; i++)
    writeNumbers(os, projectedTargets.elements + (size_t)i * outDim, outDim);
  os << "end\n";

  // complete: replace the target
  return file.closeOver(filename);
}

// Reads the words and numbers of a model file; every failure stops naming the file and the item.
struct SsgpFileReader {
  std::istream& is;
  const char* name;
  std::string word;

  // Halts with the file's name and what went wrong.
  [[noreturn]] void fail(const std::string& what) {
    QV_HALT_AT(unit, "model file `" << name << "' " << what);
  }

  // Reads the next blank-separated word.
  const std::string& next(const char* item) {
    if (!(is >> word)) fail(std::string("ends before `") + item + "'");
    return word;
  }

  // Reads the constant word tag.
  void tag(const char* tag) {
    if (next(tag) != tag) fail(std::string("is damaged: `") + tag + "' expected, `" + word + "' found");
  }

  // Reads one finite number (decimal or hexadecimal float) of the item.
  double number(const char* item) {
    next(item);
    char* end;
    double x = std::strtod(word.c_str(), &end);
    if (end == word.c_str() || *end || !std::isfinite(x))
      fail("is damaged: `" + word + "' in `" + item + "' is not a finite number");
    return x;
  }

  // Reads a count in [1, limit] of the item.
  uint32_t count(const char* item, uint32_t limit) {
    tag(item);
    double x = number(item);
    if (!(x >= 1 && x <= limit && x == std::floor(x)))
      fail(std::string("is damaged: `") + item + "' must be a count from 1 to " +
           std::to_string(limit) + ", not `" + word + "'");
    return (uint32_t)x;
  }

  // Reads n numbers into x.
  void numbers(double* x, uint32_t n, const char* item) {
    for (uint32_t i = 0; i < n; i++) x[i] = number(item);
  }
};

// Reads a model saved by save; stops with a message on a file that is not one or is damaged.
void SparseSpectrumGp::load(const char* filename) {
  std::ifstream is;
  QV::openInputFile(is, filename);
  SsgpFileReader r{is, filename, ""};
  is.seekg(0, std::ios::end);
  std::streamoff size = is.tellg();
  uint64_t bytes = size > 0 ? (uint64_t)size : 0;
  // the last character: a whole file ends with a line break
  char last = 0;
  if (bytes) is.seekg(size - 1), is.get(last);
  is.seekg(0);

  // header
  if (!(is >> r.word) || r.word != header)
    r.fail(std::string("is not a sparse-spectrum model file (no `") + header + "' header)");
  double fileVersion = r.number("version");
  if (fileVersion != version && fileVersion != 1)
    r.fail("has version " + r.word + ", this program reads versions 1 and " +
           std::to_string(version));

  // settings: dimensions first, then init draws nothing that the file does not overwrite
  uint32_t n = r.count("inputs", 10000), m = r.count("outputs", 10000);
  uint32_t D = r.count("features", SparseSpectrumGp::maxFeatures);
  r.tag("seed");
  char* end;
  uint64_t seedValue = std::strtoull(r.next("seed").c_str(), &end, 10);
  if (*end || r.word[0] == '-') r.fail("is damaged: `" + r.word + "' in `seed' is not a count");
  r.tag("samples");
  double samples = r.number("samples");
  // a count a 64-bit counter holds (2^64 and more would not convert)
  if (!(samples >= 0 && samples < 18446744073709551616.0 && samples == std::floor(samples)))
    r.fail("is damaged: `samples' is not a count");
  r.tag("noise");
  double lambda = r.number("noise");
  r.tag("forgetting");
  double f = r.number("forgetting");
  if (!(lambda > 0)) r.fail("is damaged: `noise' must be positive");
  if (!(f > 0 && f <= 1)) r.fail("is damaged: `forgetting' must be in (0, 1]");
  r.tag("sample_weight");
  double weight = r.number("sample_weight");
  // every number takes at least two bytes: a file too short for its counts is cut off (and
  // nothing of the size it claims is allocated)
  double values = 3.0 * n + m + (double)D * (n + 1 + m) + (double)D * (D + 1) / 2;
  if (2 * values > (double)bytes)
    r.fail("is damaged: its counts call for " + std::to_string((uint64_t)values) +
           " numbers, but it has only " + std::to_string(bytes) + " bytes");
  arr divisors(n), scales(n);
  r.tag("normalization");
  r.numbers(divisors.elements, n, "normalization");
  r.tag("length_scales");
  r.numbers(scales.elements, n, "length_scales");
  for (uint32_t j = 0; j < n; j++)
    if (!(scales(j) > 0) || divisors(j) == 0) r.fail("is damaged: a zero divisor or length scale");
  normalization = divisors;
  init(n, m, D, scales, lambda, seedValue, f);
  sampleCount = (uint64_t)samples;
  sampleWeight = weight;
  r.tag("residual_sums");
  r.numbers(residualSums.elements, m, "residual_sums");

  // features and the linear model
  r.tag("phases");
  r.numbers(phases.elements, D, "phases");
  r.tag("frequencies");
  r.numbers(frequencies.elements, D * n, "frequencies");
  r.tag("factor");
  for (uint32_t i = 0; i < D; i++) {
    r.numbers(factor.elements + (size_t)i * D + i, D - i, "factor");
    if (!(factor(i, i) > 0)) r.fail("is damaged: the factor's diagonal must be positive");
  }
  r.tag("projected_targets");
  r.numbers(projectedTargets.elements, D * m, "projected_targets");
  // the end line; a version-1 file has none and must end with a line break after its last
  // number, or that number may have been cut
  if (fileVersion == 1) {
    if (!(is >> r.word) && last != '\n') r.fail("is cut off: its last line is incomplete");
  } else if (!(is >> r.word) || r.word != "end") {
    r.fail(is ? "is damaged: `" + r.word + "' where the end line `end' belongs"
              : std::string("is cut off: it has no end line `end'"));
  } else {
    is >> r.word;
  }
  if (is) r.fail("is damaged: `" + r.word + "' after the end of the model");
  weightsCurrent = false;
}

// The short report: dimensions, settings and the noise estimate of every output.
void SparseSpectrumGp::report(std::ostream& os) {
  os << "sparse-spectrum GP: " << inDim << " inputs, " << outDim << " outputs, " << featureCount
     << " features, noise " << noise << ", forgetting " << forgetting << ", seed " << seed
     << ", " << sampleCount << " samples" << std::endl;
  for (uint32_t o = 0; o < outDim; o++)
    os << "output " << o << ": " << featureCount << " features, noise variance "
       << noiseVariance(o) << std::endl;
}
