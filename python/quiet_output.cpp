// Standard output of the libraries, silenced per thread: std::cout writes through
// a buffer that passes everything on to the process's standard output, except
// what a thread writes while it is silenced (a model or a run with verbosity 0).
// The buffer is put in once, when the module is imported, and never changed, so
// threads that print meanwhile are not disturbed.
#include <iostream>
#include <streambuf>

#include "python/module.h"

namespace invdyn {

// Whether this thread's writes to std::cout are dropped.
static thread_local bool silenced = false;

// A buffer without storage of its own that hands each write to the real one, or drops it.
class QuietableBuffer : public std::streambuf {
 public:
  explicit QuietableBuffer(std::streambuf* target) : target(target) {}

 protected:
  // One character.
  int_type overflow(int_type c) override {
    if (silenced || traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return target->sputc(traits_type::to_char_type(c));
  }
  // A run of characters.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return silenced ? n : target->sputn(s, n);
  }
  // A flush.
  int sync() override { return target->pubsync(); }

 private:
  std::streambuf* target;
};

// Puts the passing buffer between std::cout and the process's standard output.
void installQuietableOutput() {
  static QuietableBuffer buffer(std::cout.rdbuf());
  std::cout.rdbuf(&buffer);
}

// Silences this thread's standard output while the object lives, if quiet.
QuietStandardOutput::QuietStandardOutput(bool quiet) : previous(silenced) {
  silenced = previous || quiet;
}

// Gives this thread its standard output back as it was.
QuietStandardOutput::~QuietStandardOutput() { silenced = previous; }

}  // namespace invdyn
