#include "std/text.h"

#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace QV {

const char* const whiteSpace = " \t\r\n";

// Reads characters while they belong to set; the first other one stays in the stream.
void skip(std::istream& is, const char* set) {
  for (;;) {
    int c = is.peek();
    if (c == std::char_traits<char>::eof() || !std::strchr(set, c) || c == 0) return;
    is.get();
  }
}

// Skips white space, then reads and compares a fixed token.
std::istream& expect(std::istream& is, const char* token) {
  skip(is, " \t\r\n");
  size_t n = std::strlen(token);
  std::string got;
  bool ok = is.good();
  if (ok) {
    for (size_t i = 0; i < n; i++) {
      int c = is.get();
      if (c == std::char_traits<char>::eof()) {
        ok = false;
        break;
      }
      got.push_back((char)c);
    }
    if (got != token) ok = false;
  }
  if (!ok) {
    is.clear();
    for (size_t i = got.size(); i-- > 0;) is.putback(got[i]);
    is.setstate(std::ios::failbit);
    std::cout << "WARNING: scanning of constant string `" << token << "' failed! (read instead: `"
              << got << "')" << std::endl;
  }
  return is;
}

// Reads up to a character of set or the end of input, then clears the error state.
std::string readUntil(std::istream& is, const char* set) {
  std::string s;
  for (;;) {
    int c = is.peek();
    if (c == std::char_traits<char>::eof()) break;
    if (c != 0 && std::strchr(set, c)) break;
    s.push_back((char)is.get());
  }
  is.clear();
  return s;
}

// Drops the rest of the line including its line end.
void skipLine(std::istream& is) {
  for (;;) {
    int c = is.get();
    if (c == std::char_traits<char>::eof() || c == '\n') return;
  }
}

// The number as the shortest text that reads back to it (up to 17 significant digits).
std::string numberText(double x) {
  for (int digits = 6; digits <= 17; digits++) {
    std::ostringstream s;
    s << std::setprecision(digits) << x;
    if (digits == 17 || std::strtod(s.str().c_str(), nullptr) == x) return s.str();
  }
  return "";
}

}  // namespace QV
