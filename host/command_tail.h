#pragma once
// The program's argument as one text, the way a PC command line hands it over.

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// The longest command tail a name may be given in; a longer one shows the
// help box and ends the run as a failed request.
inline constexpr std::size_t kCommandTailLimit = 45;

// One argument (UTF-8, as argv gave it) as a PC would have handed it over:
// converted to CP437, cut before the first carriage return, leading blanks
// removed and a..z turned into A..Z (trailing and inner blanks stay). For
// choosing among the help box and the side screens when the argument names
// no file; a file is always named by the argument itself, never by this
// text.
std::string CommandTailOf(std::string_view argument);
// The same text before a..z were turned into A..Z: the letter case typed.
std::string TypedCommandTailOf(std::string_view argument);

}  // namespace host
