#pragma once
// The PC's 8.3 file-name rules, applied to the final part of a name. Names are
// looked up as spelled (host/path.h); the container listing still shows the
// entries that have an 8.3 form, in that form.

#include <optional>
#include <string>
#include <string_view>

namespace host {

// A file name as the PC file system means it: a base of 1 to 8 characters and
// an extension of 0 to 3, both without trailing blanks, in the case given.
struct DosName {
    std::string base;
    std::string extension;

    // "BASE.EXT", or "BASE" when there is no extension.
    std::string Text() const;
};

// Reads one name part under the 8.3 rules, or gives nothing when the name is
// refused: a control byte or one of  " + , : ; < = > [ ] | * ?  , two dots, a
// base of more than 8 characters before a dot, or an empty base. A base of
// more than 8 characters with no dot is read as 8 characters of base and the
// rest as extension; extension characters after the third are ignored; blanks
// at the end of the base or of the extension do not change the name.
std::optional<DosName> ParseDosName(std::string_view part);

// True when `part` is spelled exactly as its 8.3 reading (ignoring case):
// nothing was cut or trimmed to read it.
bool FitsDosName(std::string_view part);

// Backslash and slash both separate directories.
constexpr bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits a name after its last separator: the directory part (separator
// included, possibly empty) and the final part.
struct SplitName {
    std::string_view directory;
    std::string_view final;
};
SplitName SplitAtLastSeparator(std::string_view name);

// True when the name starts with a drive prefix (a letter and a colon).
bool HasDrivePrefix(std::string_view name);

}  // namespace host
