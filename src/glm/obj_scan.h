// Word scanning of Wavefront OBJ and MTL text, shared by the drawing models and
// the triangle meshes. The whole file is held in memory; words are runs of
// non-blank characters, numbers are read the way scanf reads them (a failed read
// leaves the text where it stood), and no word or line has a length limit.
//
// Face corners take one of four forms, chosen by the first corner of a face:
//   a   a/b   a/b/c   a//c      (position, texture and normal index)
#pragma once

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace objscan {

// An OBJ or MTL text and the reading position in it.
struct Text {
  std::string data;
  size_t at = 0;
};

// The corner forms of a face.
enum CornerForm { vertexOnly, vertexTexture, vertexTextureNormal, vertexNormal };

// One face corner: position, texture and normal index as the file gives them (0 when absent).
struct Corner {
  int v = 0, t = 0, n = 0;
};

// true for the characters that separate words
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Reads the whole file at path into text; false when it cannot be opened.
inline bool load(const char* path, Text& text) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  text.data.clear();
  text.at = 0;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.data.append(chunk, n);
  std::fclose(file);
  return true;
}

// Moves the position past blanks and line ends.
inline void skipBlanks(Text& text) {
  while (text.at < text.data.size() && isBlank(text.data[text.at])) text.at++;
}

// The next word, or "" at the end of the text.
inline std::string word(Text& text) {
  skipBlanks(text);
  size_t start = text.at;
  while (text.at < text.data.size() && !isBlank(text.data[text.at])) text.at++;
  return text.data.substr(start, text.at - start);
}

// Moves the position past the rest of the current line and its line end.
inline void skipLine(Text& text) {
  size_t end = text.data.find('\n', text.at);
  text.at = end == std::string::npos ? text.data.size() : end + 1;
}

// The rest of the current line, including its line end (none at the end of the text).
inline std::string restOfLine(Text& text) {
  size_t start = text.at;
  size_t end = text.data.find('\n', start);
  text.at = end == std::string::npos ? text.data.size() : end + 1;
  return text.data.substr(start, text.at - start);
}

// The first word of s, or "".
inline std::string firstWord(const std::string& s) {
  Text t;
  t.data = s;
  return word(t);
}

// Reads a decimal number into x, after blanks and line ends, whatever the C locale says
// about decimal points; on failure x and the position are left as they were.
inline bool number(Text& text, double& x) {
  size_t i = text.at;
  while (i < text.data.size() && isBlank(text.data[i])) i++;
  if (i < text.data.size() && text.data[i] == '+' && i + 1 < text.data.size() && text.data[i + 1] != '-') i++;
  const char* begin = text.data.data() + i;
  double value;
  std::from_chars_result r = std::from_chars(begin, text.data.data() + text.data.size(), value);
  if (r.ec != std::errc()) return false;
  text.at = i + (size_t)(r.ptr - begin);
  x = value;
  return true;
}

// number() for single precision.
inline bool number(Text& text, float& x) {
  double value;
  if (!number(text, value)) return false;
  x = (float)value;
  return true;
}

// Reads an optionally signed decimal integer at s[i..]; saturates far outside the int range.
inline bool integer(const std::string& s, size_t& i, int& x) {
  size_t k = i;
  bool negative = false;
  if (k < s.size() && (s[k] == '-' || s[k] == '+')) negative = s[k++] == '-';
  if (k >= s.size() || s[k] < '0' || s[k] > '9') return false;
  long long value = 0;
  while (k < s.size() && s[k] >= '0' && s[k] <= '9') {
    if (value < 4000000000LL) value = value * 10 + (s[k] - '0');
    k++;
  }
  if (negative) value = -value;
  x = value > 2147483647LL ? 2147483647 : value < -2147483647LL ? -2147483647 : (int)value;
  i = k;
  return true;
}

// Reads the literal character c at s[i..].
inline bool literal(const std::string& s, size_t& i, char c) {
  if (i >= s.size() || s[i] != c) return false;
  i++;
  return true;
}

// Reads a corner of the given form at s[i..]; on failure corner is unchanged.
inline bool corner(const std::string& s, size_t& i, CornerForm form, Corner& c) {
  size_t k = i;
  Corner r;
  bool ok = integer(s, k, r.v);
  if (ok && form == vertexNormal) ok = literal(s, k, '/') && literal(s, k, '/') && integer(s, k, r.n);
  if (ok && (form == vertexTexture || form == vertexTextureNormal))
    ok = literal(s, k, '/') && integer(s, k, r.t);
  if (ok && form == vertexTextureNormal) ok = literal(s, k, '/') && integer(s, k, r.n);
  if (!ok) return false;
  c = r;
  i = k;
  return true;
}

// The form of a face whose first corner is w: a//c when it contains "//", else the
// longest of a/b/c, a/b and a that parses.
inline CornerForm formOf(const std::string& w) {
  if (w.find("//") != std::string::npos) return vertexNormal;
  size_t i = 0;
  Corner c;
  if (corner(w, i, vertexTextureNormal, c)) return vertexTextureNormal;
  i = 0;
  if (corner(w, i, vertexTexture, c)) return vertexTexture;
  return vertexOnly;
}

// Reads the corners of a face (the text stands after its "f" word) until a corner
// does not parse in the form of the first; the text is left before that corner.
template <class Sink>
void readFace(Text& text, Sink&& sink) {
  skipBlanks(text);
  size_t start = text.at;
  std::string first = word(text);
  text.at = start;
  CornerForm form = formOf(first);
  for (;;) {
    size_t before = text.at;
    skipBlanks(text);
    size_t i = text.at;
    Corner c;
    if (!corner(text.data, i, form, c)) {
      text.at = before;
      return;
    }
    text.at = i;
    sink(c);
  }
}

// The number of corners of the face that stands at the position (the position moves past it).
inline int countCorners(Text& text) {
  int k = 0;
  readFace(text, [&k](const Corner&) { k++; });
  return k;
}

// The line number (from 1) of position at.
inline int lineOf(const Text& text, size_t at) {
  int line = 1;
  for (size_t i = 0; i < at && i < text.data.size(); i++)
    if (text.data[i] == '\n') line++;
  return line;
}

// Entries per kind: positions (v), texture coordinates (t), normals (n).
struct Counts {
  int v = 0, t = 0, n = 0;
};

// Resolves an index of a face against the entries of its kind read so far: a negative
// index counts back from the end (-1 is the latest). Ends the program with a message
// naming the file and the face's line when the result lies outside 1..total.
inline int resolve(const char* reader, const char* path, const Text& text, size_t faceAt,
                   const char* kind, const char* kinds, int index, int readSoFar, int total) {
  int r = index < 0 ? index + readSoFar + 1 : index;
  if (r < 1 || r > total) {
    std::fprintf(stderr,
                 "%s failed: face in line %d of \"%s\" names %s index %d, but the file defines %d %s.\n",
                 reader, lineOf(text, faceAt), path, kind, index, total, kinds);
    std::exit(1);
  }
  return r;
}

// Reads the face that stands at the position into corners, with indices resolved
// (the texture and normal indices only when given), and hands each triangle of its
// fan (c1, c[j-1], c[j]) to emit. reader and path name the reader and file in messages.
template <class Emit>
void readFan(Text& text, const char* reader, const char* path, const Counts& readSoFar, const Counts& total,
             std::vector<Corner>& corners, Emit&& emit) {
  size_t faceAt = text.at;
  corners.clear();
  readFace(text, [&](Corner c) {
    c.v = resolve(reader, path, text, faceAt, "vertex", "vertices", c.v, readSoFar.v, total.v);
    if (c.t)
      c.t = resolve(reader, path, text, faceAt, "texture", "texture coordinates", c.t, readSoFar.t, total.t);
    if (c.n) c.n = resolve(reader, path, text, faceAt, "normal", "normals", c.n, readSoFar.n, total.n);
    corners.push_back(c);
  });
  for (size_t j = 2; j < corners.size(); j++) emit(corners[0], corners[j - 1], corners[j]);
}

}  // namespace objscan
