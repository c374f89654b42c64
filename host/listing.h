#pragma once
// The directory listing of the current directory for a name pattern.

#include <string_view>

namespace host {

// Prints the absolute current directory, then every entry whose name fits the
// 8.3 rules and matches `pattern` (such as "*.vlz"; letter case does not
// matter, "*" matches any rest and "?" any one character), sorted by name, 18
// columns each, four to an 80-column line, then the free space. Hidden (dot)
// entries are left out. No match is a FileNotFound failure, raised after the
// directory line.
void ListDirectory(std::string_view pattern);

}  // namespace host
