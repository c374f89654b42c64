#include "host/listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/console.h"
#include "host/cp437.h"
#include "host/directory.h"
#include "host/dos_name.h"
#include "host/failure.h"
#include "host/shown_name.h"
#include "host/text.h"

namespace host {
namespace {

// The PC's listing: an entry of 18 columns, as many as fit an 80-column line.
constexpr std::size_t kEntryWidth = 18;
constexpr std::size_t kScreenWidth = 80;

// Matches one name field against a pattern field with * and ?.
bool FieldMatches(std::string_view text, std::string_view pattern) {
    std::size_t i = 0;
    for (; i < pattern.size(); ++i) {
        if (pattern[i] == '*') return true;
        if (i >= text.size()) return false;
        if (pattern[i] != '?' && UpperCase(text.substr(i, 1)) != UpperCase(pattern.substr(i, 1))) return false;
    }
    return i == text.size();
}

// A name's base and extension against the pattern's, field by field.
bool Matches(std::string_view base, std::string_view extension, std::string_view pattern) {
    const auto dot = pattern.rfind('.');
    const std::string_view patternBase = pattern.substr(0, dot);
    const std::string_view patternExtension = dot == std::string_view::npos ? "" : pattern.substr(dot + 1);
    return FieldMatches(base, patternBase) && FieldMatches(extension, patternExtension);
}

std::string Field(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// An 8.3 entry in its 18 columns.
std::string Column(const DosName& name, bool directory) {
    const std::string extension = name.extension.empty() ? "" : "." + name.extension;
    return Field(name.base, 8) + Field(extension, 4) + (directory ? "<DIR> " : "      ");
}

}  // namespace

bool EntryMatches(std::string_view name, std::string_view pattern) {
    if (name.empty() || name.front() == '.') return false;
    // An 8.3 name holds at most one dot, so its last dot is its only one.
    const std::string cp = Utf8ToCp437(name);
    const auto dot = cp.rfind('.');
    const std::string_view base = std::string_view(cp).substr(0, dot);
    const std::string_view extension = dot == std::string::npos ? "" : std::string_view(cp).substr(dot + 1);
    return Matches(base, extension, pattern);
}

std::vector<std::string> ListingLines(std::vector<DirectoryEntry> entries, std::string_view pattern) {
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    std::vector<std::string> lines;
    std::vector<std::string> ownLines;  // the names with no 8.3 form, after the columns
    std::string row;
    bool anyColumn = false;
    for (const DirectoryEntry& entry : entries) {
        if (!EntryMatches(entry.name, pattern)) continue;
        // A character with no CP437 form shows as the stand-in glyph: the
        // entry is still there, and the listing says so.
        const std::string cp = Utf8ToCp437(entry.name);
        if (!FitsDosName(cp)) {
            ownLines.push_back(entry.directory ? cp + " <DIR>" : cp);
            continue;
        }
        row += Column(*ParseDosName(cp), entry.directory);
        anyColumn = true;
        if (kScreenWidth - row.size() < kEntryWidth) {
            lines.push_back(std::move(row));
            row.clear();
        }
    }
    if (anyColumn) lines.push_back(std::move(row));
    lines.insert(lines.end(), ownLines.begin(), ownLines.end());
    return lines;
}

void ListDirectory(std::string_view pattern) {
    std::string cwd(4096, '\0');
    if (!getcwd(cwd.data(), cwd.size())) ThrowSystemError(errno, "current directory");
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    PrintLine(ShownName(cwd));

    const auto names = ReadEntryNames(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!names) ThrowSystemError(errno, "current directory");
    std::vector<DirectoryEntry> entries;
    for (const std::string& name : *names) {
        // Only a listed entry is worth a stat: a directory may hold many.
        if (!EntryMatches(name, pattern)) continue;
        struct stat st {};
        const bool isDirectory = stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        entries.push_back({name, isDirectory});
    }
    const std::vector<std::string> lines = ListingLines(std::move(entries), pattern);
    if (lines.empty()) throw HostError(FailureKind::FileNotFound, std::string(pattern));
    for (const std::string& line : lines) PrintLine(Cp437ToUtf8(line));

    struct statvfs fs {};
    const unsigned long long freeBytes =
        statvfs(".", &fs) == 0 ? static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize : 0;
    std::string line = " ";
    line += std::to_string(freeBytes);
    line += " Bytes free";
    PrintLine(line);
}

}  // namespace host
