// Text form of arrays of doubles: the tagged form "<d:e0,e1 ...>" and, for
// input, the bracketed form "[1 2; 3 4]". The untagged form holds only the numbers,
// as data files do.
#pragma once

#include <initializer_list>
#include <istream>
#include <ostream>

#include "array/array.h"

namespace QV {

// Writes a in the tagged text form with element separator e and line separator l.
void write(std::ostream& os, const Array<double>& a, const char* e = " ", const char* l = "\n");
void write(std::ostream& os, const Array<Array<double>>& a, const char* e = " ",
           const char* l = "\n");

// Writes a without its tags (nested arrays likewise): only the numbers, each after a blank,
// the rows of a matrix after the first on lines of their own.
void writeUntagged(std::ostream& os, const Array<double>& a);
void writeUntagged(std::ostream& os, const Array<Array<double>>& a);

// Writes the arrays of one data-file line untagged, one after the other, then ends the line
// (without flushing: data files are flushed by their owners at the points they choose).
void writeDataLine(std::ostream& os, std::initializer_list<const Array<double>*> arrays);

// Reads one array in the tagged or the bracketed form, resizing a.
void read(std::istream& is, Array<double>& a);

// Reads the bracketed form "[...]" after its opening bracket has been consumed.
void readRaw(std::istream& is, Array<double>& a);

std::ostream& operator<<(std::ostream& os, const Array<double>& a);
std::ostream& operator<<(std::ostream& os, const Array<Array<double>>& a);
std::istream& operator>>(std::istream& is, Array<double>& a);

}  // namespace QV
