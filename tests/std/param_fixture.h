// A fixture for reading parameters inside the test process: each test gets a
// configuration file of its own in a temporary directory and a command line.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "std/parameter.h"
#include "test_support.h"

class ParameterTest : public testing::Test {
 protected:
  QVTest::TempDir dir;

  // Uses cfg as the configuration file and "test -nolog args..." as the command line.
  void configure(const std::string& cfg, const std::vector<std::string>& args = {}) {
    QVTest::writeFile(dir.file("QV.cfg"), cfg);
    QVTest::useCommandLine(args);
    QV::openConfigFile(dir.file("QV.cfg").c_str());
  }

  // Reads a fresh parameter of type T without default and prints its value.
  template <class T>
  static std::string value(const char* tag) {
    QV::Parameter<T> p(tag);
    std::ostringstream s;
    s << p();
    return s.str();
  }

  // The same for a type named by a letter: d double, u unsigned, l long, i int,
  // b bool, s text, a array.
  static std::string valueOf(char type, const char* tag) {
    switch (type) {
      case 'd': return value<double>(tag);
      case 'u': return value<unsigned int>(tag);
      case 'l': return value<long>(tag);
      case 'i': return value<int>(tag);
      case 'b': return value<bool>(tag);
      case 's': return value<std::string>(tag);
      default: return value<QV::Array<double>>(tag);
    }
  }
};
