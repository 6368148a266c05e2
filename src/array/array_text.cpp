#include "array/array_text.h"

#include <charconv>
#include <iostream>

#include "std/text.h"

namespace QV {


// True while the stream has its default number format (6 significant digits, the shorter
// of fixed and exponent notation, as %g, no width), the one std::to_chars reproduces.
static bool defaultFormat(std::ostream& os) {
  const std::ios::fmtflags special = std::ios::floatfield | std::ios::showpos |
                                     std::ios::showpoint | std::ios::uppercase;
  return os.precision() == 6 && !(os.flags() & special) && os.width() == 0;
}

// Writes one element: a double as the stream formats it.
// With the stream's default format the digits come from std::to_chars, which yields the
// same text as the stream and is several times faster; other formats go through
// the stream itself.
static void writeElement(std::ostream& os, double x, bool) {
  if (defaultFormat(os)) {
    char text[32];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, x, std::chars_format::general, 6);
    os.write(text, r.ptr - text);
    return;
  }
  os << x;
}

// Writes one element that is itself an array, tagged or not as the array holding it.
template <class T>
static void writeArray(std::ostream& os, const Array<T>& a, const char* e, const char* l, bool raw);
static void writeElement(std::ostream& os, const Array<double>& x, bool raw) {
  writeArray(os, x, " ", "\n", raw);
}

// Writes the tagged or (raw) untagged text form of an array of T.
template <class T>
static void writeArray(std::ostream& os, const Array<T>& a, const char* e, const char* l, bool raw) {
  // an array without elements has no raw text, whatever its shape
  if (raw && a.elementCount == 0) return;
  // tag
  if (!raw) {
    switch (a.dimensionCount) {
      case 0: os << "<0>"; return;
      case 1: os << "<1:" << a.extent0; break;
      case 2: os << "<2:" << a.extent0 << "," << a.extent1; break;
      default: os << "<3:" << a.extent0 << "," << a.extent1 << "," << a.extent2; break;
    }
  }
  // elements
  const T* p = a.elements;
  if (a.dimensionCount == 1) {
    for (uint32_t i = 0; i < a.extent0; i++) {
      os << e;
      writeElement(os, p[i], raw);
    }
  } else if (a.dimensionCount == 2) {
    for (uint32_t i = 0; i < a.extent0; i++) {
      if (i > 0 || !raw) os << l;
      for (uint32_t j = 0; j < a.extent1; j++) {
        os << e;
        writeElement(os, *p++, raw);
      }
    }
  } else if (a.dimensionCount == 3) {
    for (uint32_t i = 0; i < a.extent0; i++) {
      if (i > 0 || !raw) os << l;
      for (uint32_t j = 0; j < a.extent1; j++) {
        for (uint32_t k = 0; k < a.extent2; k++) {
          os << e;
          writeElement(os, *p++, raw);
        }
        os << l;
      }
    }
  }
  // end tag
  if (!raw) {
    os << ">";
    if (a.dimensionCount > 1) os << std::endl;
  }
}

// Writes an array of doubles.
void write(std::ostream& os, const Array<double>& a, const char* e, const char* l) {
  writeArray(os, a, e, l, false);
}

// Writes an array of arrays of doubles.
void write(std::ostream& os, const Array<Array<double>>& a, const char* e, const char* l) {
  writeArray(os, a, e, l, false);
}

// Writes an array of doubles without tags.
void writeUntagged(std::ostream& os, const Array<double>& a) { writeArray(os, a, " ", "\n", true); }

// Writes an array of arrays of doubles without tags.
void writeUntagged(std::ostream& os, const Array<Array<double>>& a) {
  writeArray(os, a, " ", "\n", true);
}

// Writes the arrays of one data line untagged, then ends the line. In the default format
// the text of vectors and matrices is put together in a buffer on the stack and handed to
// the stream a few kilobytes at a time (a stream write per number costs about as much as
// its digits); the text is the same as element by element.
void writeDataLine(std::ostream& os, std::initializer_list<const Array<double>*> arrays) {
  bool buffered = defaultFormat(os);
  for (const Array<double>* a : arrays) buffered = buffered && a->dimensionCount <= 2;
  if (buffered) {
    char text[4096];
    const ptrdiff_t room = 32;  // more than a separator and the longest number, "-2.22507e-308"
    char* end = text;
    for (const Array<double>* a : arrays) {
      // rows of a matrix after the first start on a line of their own
      uint32_t width = a->dimensionCount == 2 ? a->extent1 : a->elementCount;
      for (uint32_t k = 0; k < a->elementCount; k++) {
        if (text + sizeof text - end < room) {
          os.write(text, end - text);
          end = text;
        }
        if (k > 0 && k % width == 0) *end++ = '\n';
        *end++ = ' ';
        end = std::to_chars(end, text + sizeof text, a->elements[k], std::chars_format::general,
                            6).ptr;
      }
    }
    *end++ = '\n';
    os.write(text, end - text);
    return;
  }
  for (const Array<double>* a : arrays) writeUntagged(os, *a);
  os << '\n';
}

// Reads the bracketed form after "[": numbers, ";" between rows, "]" at the end.
void readRaw(std::istream& is, Array<double>& a) {
  a.resize(0);
  uint32_t w = 0;
  for (;;) {
    skip(is, " \n\r\t");
    int c = is.get();
    if (c == std::char_traits<char>::eof()) {
      // end of input inside the brackets: the number read below fails
    } else if (c == ']') {
      break;
    } else if (c == ';') {
      if (w == 0)
        w = a.elementCount;
      else
        QV_CHECK(a.elementCount % w == 0, "mis-structured array in row " << a.elementCount / w);
    } else {
      is.putback((char)c);
    }
    double x;
    is >> x;
    if (is.fail()) QV_HALT("error when reading " << a.elementCount << "th element in readRaw");
    a.append(x);
  }
  if (w != 0) {
    QV_CHECK(a.elementCount % w == 0, "mis-structured array");
    a.reshape(a.elementCount / w, w);
  }
}

// Reads one array in the tagged or the bracketed form.
void read(std::istream& is, Array<double>& a) {
  skip(is, " \n\r\t");
  int c = is.get();
  if (c == '<') {
    // dimension count
    int d;
    is >> d;
    if (is.fail()) QV_HALT("could not read array tag");
    if (d == 0) {
      expect(is, ">");
      return;
    }
    // extents
    if (d >= 1 && d <= 3) {
      uint32_t e[3] = {0, 0, 0};
      expect(is, ":");
      is >> e[0];
      for (int k = 1; k < d; k++) {
        expect(is, ",");
        is >> e[k];
      }
      if (is.fail()) QV_HALT("could not read array's dimensions");
      // extents whose product does not fit the element count are unreadable too
      if ((uint64_t)e[0] * (d > 1 ? e[1] : 1) * (d > 2 ? e[2] : 1) > 0xffffffffull ||
          (uint64_t)e[0] * (d > 1 ? e[1] : 1) > 0xffffffffull)
        QV_HALT("could not read array's dimensions");
      if (d == 1) a.resize(e[0]);
      if (d == 2) a.resize(e[0], e[1]);
      if (d == 3) a.resize(e[0], e[1], e[2]);
    }
    // elements
    for (uint32_t i = 0; i < a.elementCount; i++) {
      if (is.fail()) QV_HALT("could not read " << i << "-th element of an array");
      is >> a.elements[i];
    }
    expect(is, ">");
    if (is.fail()) QV_HALT("could not read array end tag");
  } else if (c == '[') {
    readRaw(is, a);
  }
}

std::ostream& operator<<(std::ostream& os, const Array<double>& a) {
  write(os, a, " ", "\n");
  return os;
}

std::ostream& operator<<(std::ostream& os, const Array<Array<double>>& a) {
  write(os, a, " ", "\n");
  return os;
}

std::istream& operator>>(std::istream& is, Array<double>& a) {
  read(is, a);
  return is;
}

}  // namespace QV
