// A small JSON writer for the run's manifest: objects one member a line, except that an
// object inside an array stands on one line; arrays of plain values on one line, arrays of
// containers one element a line; strings escaped, numbers in the
// shortest text that reads back as the same double, a number that is not finite as null.
//
//   JsonWriter w(os);
//   w.beginObject();
//   w.key("step"); w.number(0.01);
//   w.key("joints"); w.beginArray(); w.string("shoulder"); w.endArray();
//   w.endObject();
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace QV {

class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& os_) : os(os_) {}

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();

  // The name of the next member of the current object.
  void key(const std::string& name);

  void string(const std::string& text);
  void number(double x);
  void integer(uint64_t x);
  void boolean(bool b);
  void null();

 private:
  // one open object or array: its kind, its element count, whether its elements are
  // containers (each on a line of its own), whether it stands on one line
  struct Level {
    bool object;
    uint32_t count;
    bool nested;
    bool oneLine;
  };
  std::ostream& os;
  std::vector<Level> levels;
  bool afterKey = false;

  void beforeValue(bool container);
  void newLine();
  void quoted(const std::string& text);
};

}  // namespace QV
