#pragma once
// The directory listing of the current directory for a name pattern.

#include <string>
#include <string_view>
#include <vector>

namespace host {

// One entry of a directory as the listing sees it.
struct DirectoryEntry {
    std::string name;  // as the directory holds it (UTF-8)
    bool directory = false;
};

// Whether the listing for `pattern` shows an entry of this name.
bool EntryMatches(std::string_view name, std::string_view pattern);

// The lines of the listing between its directory line and its free-space
// line, CP437, for the entries that match `pattern` (such as "*.vlz": the
// name and the pattern are split at their last dot, base against base and
// extension against extension; letter case does not matter, "*" matches any
// rest and "?" any one character). Hidden (dot) entries are left out.
//
// Entries whose name fits the 8.3 rules come first, sorted by name, in the
// PC's columns: 18 each (base padded to 8, "." and extension padded to 4,
// "<DIR> " or 6 blanks), four to an 80-column line, and a line end after the
// last (so four of them leave an empty line). Every other name follows, sorted
// too, whole on a line of its own, " <DIR>" after a directory. No line at all
// when nothing matches.
std::vector<std::string> ListingLines(std::vector<DirectoryEntry> entries, std::string_view pattern);

// Prints the absolute current directory, the lines above for its entries,
// then the free space. No match is a FileNotFound failure, raised after the
// directory line.
void ListDirectory(std::string_view pattern);

}  // namespace host
