// param_probe: starts the library with its own command line, then works through
// the leading words that do not begin with '-':
//   TYPE:TAG          reads a parameter without default and prints "TAG=value"
//   TYPE:TAG=DEFAULT  the same with a default (DEFAULT in the parameter's value syntax)
//   out:NAME, in:NAME opens the file through the logging file-opening utilities
// TYPE is one of double, unsigned, long, int, bool, text, array. All later words
// are options for the library ("-tag value", -cfg, -log, -nolog).
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "std/log.h"
#include "std/parameter.h"

// Reads one parameter of type T and prints "tag=value".
template <class T>
static void probe(const std::string& tag, const std::string* defaultText) {
  if (defaultText) {
    T def{};
    std::istringstream is(*defaultText);
    QV_CHECK(QV::readParameterValue(is, def), "probe: unreadable default " << *defaultText);
    QV::Parameter<T> p(tag.c_str(), def);
    std::cout << tag << "=" << p() << std::endl;
  } else {
    QV::Parameter<T> p(tag.c_str());
    std::cout << tag << "=" << p() << std::endl;
  }
}

int main(int argc, char** argv) {
  QV::startup(argc, argv);
  for (int i = 1; i < argc && argv[i][0] != '-'; i++) {
    // split TYPE:TAG[=DEFAULT]
    std::string word = argv[i];
    size_t colon = word.find(':');
    QV_CHECK(colon != std::string::npos, "probe: no type in " << word);
    std::string type = word.substr(0, colon), tag = word.substr(colon + 1), def;
    size_t equals = tag.find('=');
    bool hasDefault = equals != std::string::npos;
    if (hasDefault) {
      def = tag.substr(equals + 1);
      tag = tag.substr(0, equals);
    }
    const std::string* d = hasDefault ? &def : nullptr;

    // file-opening utilities
    if (type == "out") {
      std::ofstream os;
      QV::openOutputFile(os, tag.c_str());
      os << "written" << std::endl;
      std::cout << "output " << tag << " good=" << os.good() << std::endl;
      continue;
    }
    if (type == "in") {
      std::ifstream is;
      QV::openInputFile(is, tag.c_str());
      std::cout << "input " << tag << " good=" << is.good() << std::endl;
      continue;
    }

    // parameters
    if (type == "double") probe<double>(tag, d);
    else if (type == "unsigned") probe<unsigned int>(tag, d);
    else if (type == "long") probe<long>(tag, d);
    else if (type == "int") probe<int>(tag, d);
    else if (type == "bool") probe<bool>(tag, d);
    else if (type == "text") probe<std::string>(tag, d);
    else if (type == "array") probe<QV::Array<double>>(tag, d);
    else QV_HALT("probe: unknown type " << type);
  }
  QV::endOfRun();  // as a program does when its driver returns; the log's destructor adds nothing
  return 0;
}
