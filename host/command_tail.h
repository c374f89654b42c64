#pragma once
// The program's argument as one text, the way a PC command line hands it over.

#include <string>

namespace host {

// The arguments joined by single blanks, converted to CP437, cut before the
// first carriage return, leading blanks removed and a..z turned into A..Z.
// Trailing and inner blanks stay.
std::string CommandTail(int argc, const char* const* argv);

}  // namespace host
