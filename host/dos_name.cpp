/*
 * Reads a name part as base and extension, and splits longer names at separators. The work is done
 * on views into the caller's text; ParseDosName copies its result, while SplitAtLastSeparator
 * returns views that last only as long as that text.
 */
#include "host/dos_name.h"

#include "host/text.h"

namespace host {
namespace {

// Unsigned, so that bytes from 0x80 up do not compare as negative and pass for control bytes.
bool IsRefused(unsigned char c) {
    if (c < 0x20) return true;
    switch (c) {
        case '"':
        case '+':
        case ',':
        case ':':
        case ';':
        case '<':
        case '=':
        case '>':
        case '[':
        case ']':
        case '|':
        case '*':
        case '?': return true;
        default: return false;
    }
}

}  // namespace

std::string DosName::Text() const { return extension.empty() ? base : base + "." + extension; }

std::optional<DosName> ParseDosName(std::string_view part) {
    for (const char c : part)
        if (IsRefused(static_cast<unsigned char>(c))) return std::nullopt;

    const auto dot = part.find('.');
    if (dot != std::string_view::npos && part.find('.', dot + 1) != std::string_view::npos) return std::nullopt;

    std::string_view base = part.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? std::string_view{} : part.substr(dot + 1);
    // Trimmed before it is measured, so blanks after the eighth character do not become an
    // extension.
    base = TrimTrailingBlanks(base);
    if (dot == std::string_view::npos && base.size() > 8) {
        // LONGFILENAME gives LONGFILE and NAME, later cut to NAM.
        extension = base.substr(8);
        base = base.substr(0, 8);
    } else if (base.size() > 8) {
        return std::nullopt;
    }
    extension = TrimTrailingBlanks(extension.substr(0, 3));
    // The cut at eight can expose blanks: "ABC     DEF" gives ABC and DEF.
    base = TrimTrailingBlanks(base);
    if (base.empty()) return std::nullopt;
    return DosName{std::string(base), std::string(extension)};
}

bool FitsDosName(std::string_view part) {
    const auto name = ParseDosName(part);
    // README.TEXT reads back as README.TEX, and "A." as "A", so neither fits.
    return name && name->Text() == part;
}

SplitName SplitAtLastSeparator(std::string_view name) {
    // Stays 0 without a separator, which leaves the directory part empty.
    std::size_t cut = 0;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (IsSeparator(name[i])) cut = i + 1;
    return {name.substr(0, cut), name.substr(cut)};
}

bool HasDrivePrefix(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

}  // namespace host
