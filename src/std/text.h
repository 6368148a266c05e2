// Text-reading utilities shared by the readers of settings, arrays, frames,
// robot descriptions and model files.
#pragma once

#include <istream>
#include <string>

namespace QV {

// White space as the readers understand it: blank, tab, carriage return, line feed.
extern const char* const whiteSpace;

// Reads characters while they belong to set; the first other one stays in the stream.
void skip(std::istream& is, const char* set);

// Skips white space and reads the fixed token; on a mismatch puts the characters
// back, fails the stream and prints the "WARNING: scanning of constant string" line.
std::istream& expect(std::istream& is, const char* token);

// Reads characters up to one in set (which stays in the stream) or the end of input;
// clears the stream's error state afterwards.
std::string readUntil(std::istream& is, const char* set);

// Drops characters up to and including the next line end, or to the end of input.
void skipLine(std::istream& is);

// The text of a number for messages: the fewest significant digits (6 to 17) that read back
// as exactly x.
std::string numberText(double x);

}  // namespace QV
