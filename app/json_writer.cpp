#include "app/json_writer.h"

#include <charconv>
#include <cmath>

#include "std/check.h"

namespace QV {

// A line break and the indentation of the current level.
void JsonWriter::newLine() {
  os << '\n';
  for (size_t i = 0; i < levels.size(); i++) os << "  ";
}

// The separator before a value: after a key nothing more; in an array a comma, and a line of
// its own for a container.
void JsonWriter::beforeValue(bool container) {
  if (afterKey) {
    afterKey = false;
    return;
  }
  if (levels.empty()) return;
  Level& l = levels.back();
  QV_CHECK(!l.object, "a JSON object member without its key");
  if (l.count > 0) os << ',';
  if (container && !l.oneLine) {
    l.nested = true;
    newLine();
  } else if (l.count > 0) {
    os << ' ';
  }
  l.count++;
}

// Opens an object.
void JsonWriter::beginObject() {
  bool inArray = !afterKey && !levels.empty() && !levels.back().object;
  bool oneLine = inArray || (!levels.empty() && levels.back().oneLine);
  beforeValue(true);
  os << '{';
  levels.push_back({true, 0, true, oneLine});
}

// Closes the current object, its brace on a line of its own when it has members on lines of
// their own.
void JsonWriter::endObject() {
  QV_CHECK(!levels.empty() && levels.back().object && !afterKey, "no JSON object to close");
  bool lines = levels.back().count > 0 && !levels.back().oneLine;
  levels.pop_back();
  if (lines) newLine();
  os << '}';
  if (levels.empty()) os << '\n';
}

// Opens an array.
void JsonWriter::beginArray() {
  bool oneLine = !levels.empty() && levels.back().oneLine;
  beforeValue(true);
  os << '[';
  levels.push_back({false, 0, false, oneLine});
}

// Closes the current array; one whose elements were containers ends on a line of its own.
void JsonWriter::endArray() {
  QV_CHECK(!levels.empty() && !levels.back().object, "no JSON array to close");
  bool nested = levels.back().nested, oneLine = levels.back().oneLine;
  levels.pop_back();
  if (nested && !oneLine) newLine();
  os << ']';
}

// Writes the next member's name on a line of its own.
void JsonWriter::key(const std::string& name) {
  QV_CHECK(!levels.empty() && levels.back().object && !afterKey, "a JSON key outside an object");
  Level& l = levels.back();
  if (l.count > 0) os << (l.oneLine ? ", " : ",");
  l.count++;
  if (!l.oneLine) newLine();
  quoted(name);
  os << ": ";
  afterKey = true;
}

// A string: quote, backslash and control characters escaped; other bytes as they are (UTF-8
// passes through).
void JsonWriter::quoted(const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  os << '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      os << '\\' << c;
    } else if (c == '\n') {
      os << "\\n";
    } else if (c == '\t') {
      os << "\\t";
    } else if (c == '\r') {
      os << "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      os << "\\u00" << hex[c >> 4] << hex[c & 15];
    } else {
      os << c;
    }
  }
  os << '"';
}

// A string value.
void JsonWriter::string(const std::string& text) {
  beforeValue(false);
  quoted(text);
}

// A number in its shortest exact text (reads back as the same double); null when not finite,
// which JSON cannot write.
void JsonWriter::number(double x) {
  beforeValue(false);
  if (!std::isfinite(x)) {
    os << "null";
    return;
  }
  char text[32];
  os.write(text, std::to_chars(text, text + sizeof text, x).ptr - text);
}

// A whole number.
void JsonWriter::integer(uint64_t x) {
  beforeValue(false);
  char text[24];
  os.write(text, std::to_chars(text, text + sizeof text, x).ptr - text);
}

// true or false.
void JsonWriter::boolean(bool b) {
  beforeValue(false);
  os << (b ? "true" : "false");
}

// null.
void JsonWriter::null() {
  beforeValue(false);
  os << "null";
}

}  // namespace QV
