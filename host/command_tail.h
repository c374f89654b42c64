#pragma once
// The program's argument as one text, the way a PC command line hands it over.

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// The longest command tail a name may be given in; a longer one shows the
// help box and ends the run as a failed request.
inline constexpr std::size_t kCommandTailLimit = 45;

// The arguments joined by single blanks, converted to CP437, cut before the
// first carriage return, leading blanks removed and a..z turned into A..Z.
// Trailing and inner blanks stay.
std::string CommandTail(int argc, const char* const* argv);

// The same text before a..z were turned into A..Z: the letter case the user
// typed, which decides among entries whose names differ only in case.
std::string TypedCommandTail(int argc, const char* const* argv);

// The same two for one argument alone (UTF-8, as argv gave it): what a PC
// would have made of it, for choosing among the help box and the side
// screens when the argument names no file. A file is always named by the
// argument itself, never by this text.
std::string CommandTailOf(std::string_view argument);
std::string TypedCommandTailOf(std::string_view argument);

}  // namespace host
