#pragma once
// How a line shows a name the file system holds. Most names are shown as
// they are. One that holds a control character (a newline, an escape) or
// bytes that are no UTF-8 is quoted the way a POSIX shell reads it back,
// as coreutils shows such names: 'a'$'\n''b'. So a line never hands a
// terminal a control sequence from a name, and a person can copy the name
// into a command.

#include <string>
#include <string_view>

namespace host {

std::string ShownName(std::string_view name);

// How a line names standard input, which has no name.
inline constexpr const char* kStandardInput = "standard input";

}  // namespace host
