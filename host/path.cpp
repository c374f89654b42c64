#include "host/path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <vector>

#include "host/cp437.h"
#include "host/dos_name.h"
#include "host/failure.h"
#include "host/text.h"

namespace host {
namespace {

struct Entry {
    std::string native;  // as the file system spells it
    std::string cp437;   // the same name as the programs see it
};

// Entries of a directory whose names have an exact CP437 form.
std::vector<Entry> ReadEntries(const std::string& directory) {
    std::vector<Entry> entries;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
    if (!dir) return entries;
    while (const dirent* e = readdir(dir.get())) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        bool exact = false;
        std::string cp = Utf8ToCp437(name, &exact);
        if (exact) entries.push_back({std::string(name), std::move(cp)});
    }
    return entries;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Join(const std::string& directory, const std::string& entry) {
    if (directory.empty()) return entry;
    if (directory.back() == '/') return directory + entry;
    return directory + "/" + entry;
}

// Picks among the entries that `matches` accepts: the spelling as given, then
// the lower-case spelling, then the first in byte order.
template <typename Matches>
std::optional<std::string> Pick(const std::vector<Entry>& entries, std::string_view given, Matches matches) {
    const std::string lower = LowerCase(given);
    const Entry* best = nullptr;
    int bestRank = 3;
    for (const Entry& e : entries) {
        if (!matches(e)) continue;
        const int rank = e.cp437 == given ? 0 : e.cp437 == lower ? 1 : 2;
        if (rank < bestRank || (rank == bestRank && best && e.native < best->native)) {
            best = &e;
            bestRank = rank;
        }
    }
    if (!best) return std::nullopt;
    return best->native;
}

}  // namespace

std::string NativeLocation::Path() const { return Join(directory, entry); }

NativeLocation Locate(std::string_view name) {
    if (HasDrivePrefix(name)) throw HostError(FailureKind::PathNotFound, std::string(name));

    std::string directory = ".";
    std::size_t pos = 0;
    if (!name.empty() && IsSeparator(name.front())) {
        directory = "/";
        pos = 1;
    }
    const SplitName split = SplitAtLastSeparator(name);
    const std::size_t directoryEnd = split.directory.size();

    // Walk the directory parts.
    while (pos < directoryEnd) {
        std::size_t next = pos;
        while (next < directoryEnd && !IsSeparator(name[next])) ++next;
        const std::string_view part = name.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty()) continue;
        if (part == "." || part == "..") {
            directory = Join(directory, std::string(part));
            continue;
        }
        const auto entries = ReadEntries(directory);
        const auto found = Pick(entries, part, [&](const Entry& e) {
            return EqualIgnoringCase(e.cp437, part) && IsDirectory(Join(directory, e.native));
        });
        if (!found) throw HostError(FailureKind::PathNotFound, std::string(name));
        directory = Join(directory, *found);
    }
    if (!IsDirectory(directory)) throw HostError(FailureKind::PathNotFound, std::string(name));

    const std::string_view final = split.final;
    const auto wanted = ParseDosName(final);
    if (!wanted) throw HostError(FailureKind::BadFileName, std::string(name));

    NativeLocation where;
    where.directory = directory;
    const auto entries = ReadEntries(directory);
    const auto found = Pick(entries, final, [&](const Entry& e) {
        const auto candidate = ParseDosName(e.cp437);
        return candidate && candidate->SameFileAs(*wanted);
    });
    if (found) {
        where.entry = *found;
        where.exists = true;
    } else {
        where.entry = Cp437ToUtf8(LowerCase(wanted->Text()));
    }
    return where;
}

NativeLocation LocateExisting(std::string_view name) {
    NativeLocation where = Locate(name);
    if (!where.exists) throw HostError(FailureKind::FileNotFound, std::string(name));
    return where;
}

}  // namespace host
