#pragma once
// The text operations of the host: plain byte-wise, on CP437 texts. Only the
// ASCII letters change case; every other byte stays as it is.

#include <string>
#include <string_view>

namespace host {

std::string LowerCase(std::string_view text);
std::string UpperCase(std::string_view text);
std::string_view TrimLeadingBlanks(std::string_view text);   // only 0x20 counts
std::string_view TrimTrailingBlanks(std::string_view text);  // only 0x20 counts
bool EqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace host
