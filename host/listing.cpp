#include "host/listing.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/cp437.h"
#include "host/dos_name.h"
#include "host/failure.h"
#include "host/text.h"

namespace host {
namespace {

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

struct Listed {
    std::string native;
    DosName name;
    bool directory;
};

std::string Field(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

}  // namespace

void ListDirectory(std::string_view pattern) {
    const auto dot = pattern.find('.');
    const std::string_view patternBase = pattern.substr(0, dot);
    const std::string_view patternExtension = dot == std::string_view::npos ? "" : pattern.substr(dot + 1);

    std::string cwd(4096, '\0');
    if (!getcwd(cwd.data(), cwd.size())) ThrowSystemError(errno, "current directory");
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    PrintLine(Utf8ToCp437(cwd));

    std::vector<Listed> found;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("."), closedir);
    if (!dir) ThrowSystemError(errno, "current directory");
    while (const dirent* e = readdir(dir.get())) {
        const std::string native = e->d_name;
        if (native.empty() || native.front() == '.') continue;
        bool exact = false;
        const std::string cp = Utf8ToCp437(native, &exact);
        if (!exact || !FitsDosName(cp)) continue;
        DosName name = *ParseDosName(cp);
        if (!FieldMatches(name.base, patternBase) || !FieldMatches(name.extension, patternExtension)) continue;
        struct stat st {};
        const bool isDirectory = stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        found.push_back({native, std::move(name), isDirectory});
    }
    if (found.empty()) throw HostError(FailureKind::FileNotFound, std::string(pattern));
    std::sort(found.begin(), found.end(), [](const Listed& a, const Listed& b) { return a.native < b.native; });

    std::size_t column = 0;
    for (const Listed& entry : found) {
        const std::string extension = entry.name.extension.empty() ? "" : "." + entry.name.extension;
        Print(Field(entry.name.base, 8) + Field(extension, 4) + (entry.directory ? "<DIR> " : "      "));
        column += kEntryWidth;
        if (kScreenWidth - column < kEntryWidth) {
            PrintLine("");
            column = 0;
        }
    }
    PrintLine("");

    struct statvfs fs {};
    const unsigned long long freeBytes =
        statvfs(".", &fs) == 0 ? static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize : 0;
    std::string line = " ";
    line += std::to_string(freeBytes);
    line += " Bytes free";
    PrintLine(line);
}

}  // namespace host
