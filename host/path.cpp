#include "host/path.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>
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
std::vector<Entry> ReadEntries(const DirectoryHandle& directory) {
    std::vector<Entry> entries;
    for (std::string& name : ReadEntryNames(directory.OpenForReading()).value_or(std::vector<std::string>{})) {
        bool exact = false;
        std::string cp = Utf8ToCp437(name, &exact);
        if (exact) entries.push_back({std::move(name), std::move(cp)});
    }
    return entries;
}

// The entries of each directory a process has scanned, by their upper-case
// spelling. A run of many files looks up a name that is not there (the new
// container, the restored file) once per file; scanning a directory of
// thousands of entries each time would make the run quadratic. The index
// only proposes spellings: every one is looked at again before it is taken,
// so an entry removed since the scan is never used. One made by another
// process since the scan is not proposed, as if it had come a moment later.
class EntryIndex {
public:
    // The entries whose names equal `part` letter case aside.
    std::vector<Entry> Matching(const DirectoryHandle& directory, std::string_view part) {
        const DirectoryFacts& facts = directory.Facts();
        if (!facts.known) return MatchingIn(ReadEntries(directory), part);
        const std::string key = UpperCase(part);
        const std::lock_guard lock(mutex_);
        auto& byName = indexes_[{facts.device, facts.inode}];
        if (!byName) {
            byName = std::make_unique<std::unordered_multimap<std::string, Entry>>();
            for (Entry& e : ReadEntries(directory)) {
                std::string folded = UpperCase(e.cp437);
                byName->emplace(std::move(folded), std::move(e));
            }
        }
        std::vector<Entry> found;
        const auto [first, last] = byName->equal_range(key);
        for (auto it = first; it != last; ++it) found.push_back(it->second);
        return found;
    }

    // An entry this process made: proposed from now on.
    void Add(const DirectoryHandle& directory, const std::string& native) {
        const DirectoryFacts& facts = directory.Facts();
        if (!facts.known) return;
        const std::lock_guard lock(mutex_);
        const auto it = indexes_.find({facts.device, facts.inode});
        if (it == indexes_.end() || !it->second) return;
        bool exact = false;
        std::string cp = Utf8ToCp437(native, &exact);
        if (!exact) return;
        const std::string key = UpperCase(cp);
        const auto [first, last] = it->second->equal_range(key);
        for (auto e = first; e != last; ++e)
            if (e->second.native == native) return;
        it->second->emplace(key, Entry{native, std::move(cp)});
    }

private:
    static std::vector<Entry> MatchingIn(std::vector<Entry> entries, std::string_view part) {
        std::erase_if(entries, [&](const Entry& e) { return !EqualIgnoringCase(e.cp437, part); });
        return entries;
    }

    std::mutex mutex_;
    std::map<std::pair<dev_t, ino_t>, std::unique_ptr<std::unordered_multimap<std::string, Entry>>> indexes_;
};

EntryIndex& Index() {
    static EntryIndex index;
    return index;
}

// A directory of that name is there, links followed.
bool IsDirectory(const DirectoryHandle& directory, const std::string& entry) {
    struct stat st {};
    return fstatat(directory.fd(), entry.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// What is under `entry`, looked at once, not through a link; nothing known
// where no entry of that name is (or the system cannot tell).
EntryLook LookAtEntry(const DirectoryHandle& directory, const std::string& entry) {
    struct stat st {};
    if (fstatat(directory.fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return EntryLookFrom(st);
}

// An entry of that name is there, of any kind (a dangling link included).
bool EntryIsThere(const DirectoryHandle& directory, const std::string& entry) {
    return LookAtEntry(directory, entry).Known();
}

std::string Join(const std::string& directory, const std::string& entry) {
    if (directory.empty()) return entry;
    if (directory.back() == '/') return directory + entry;
    return directory + "/" + entry;
}

// The entry of `directory` that `part` means, or nothing. The spelling as
// typed and the lower-case spelling are asked for directly, in that order, so
// a scan of the directory is needed only when neither is there; the scan
// then keeps the tie-break: as typed, lower case, the first in byte order.
template <typename Fits>
std::optional<std::string> FindEntry(const DirectoryHandle& directory, std::string_view part, std::string_view typed,
                                     Fits fits) {
    const std::string lower = LowerCase(part);
    for (const std::string& spelling : {std::string(typed), lower}) {
        const std::string native = Cp437ToUtf8(spelling);
        if (fits(directory, native)) return native;
        if (typed == lower) break;  // one spelling, asked once
    }
    const std::vector<Entry> entries = Index().Matching(directory, part);
    const Entry* best = nullptr;
    int bestRank = 3;
    for (const Entry& e : entries) {
        if (!EqualIgnoringCase(e.cp437, part) || !fits(directory, e.native)) continue;
        const int rank = e.cp437 == typed ? 0 : e.cp437 == lower ? 1 : 2;
        if (rank < bestRank || (rank == bestRank && best && e.native < best->native)) {
            best = &e;
            bestRank = rank;
        }
        if (bestRank == 0) break;
    }
    if (!best) return std::nullopt;
    return best->native;
}

// The final part, looked up in a directory already opened.
NativeLocation LocateIn(std::string directory, std::shared_ptr<const DirectoryHandle> handle, std::string_view final,
                        std::string_view typed, std::string_view shownName) {
    if (!IsUsableFinalPart(final)) throw HostError(FailureKind::BadFileName, std::string(shownName));
    if (!EqualIgnoringCase(final, typed)) typed = final;
    NativeLocation where;
    where.directory = std::move(directory);
    where.handle = std::move(handle);
    // The spelling found is looked at once more for what it is: the search
    // asked only whether it is there.
    if (const auto found = FindEntry(*where.handle, final, typed, EntryIsThere)) {
        where.entry = *found;
        where.exists = true;
        where.look = LookAtEntry(*where.handle, where.entry);
    } else {
        where.entry = NativeNameFromDos(final);
    }
    return where;
}

}  // namespace

EntryLook EntryLookFrom(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_size), st.st_ino, st.st_mode, st.st_uid};
}

bool HoldsControlCharacter(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return true;
    return false;
}

bool IsUsableFinalPart(std::string_view final) {
    return !final.empty() && final != "." && final != ".." && !HoldsControlCharacter(final);
}

std::string NativeLocation::Path() const { return Join(directory, entry); }

bool IsNativeFinalPart(std::string_view part) {
    return !part.empty() && part.size() <= NAME_MAX && part != "." && part != ".." &&
           part.find('/') == std::string_view::npos && part.find('\0') == std::string_view::npos;
}

std::string TypedDirectoryPart(std::string_view typed, std::string_view entry) {
    if (typed.ends_with(entry) && (typed.size() == entry.size() || typed[typed.size() - entry.size() - 1] == '/'))
        return std::string(typed.substr(0, typed.size() - entry.size()));
    return std::string(SplitAtLastSeparator(typed).directory);
}

std::string NativeNameFromDos(std::string_view cp437Final) { return Cp437ToUtf8(LowerCase(cp437Final)); }

namespace {

// The directories a process has opened by their names as typed, while any
// location still holds them: many arguments in one directory share its one
// descriptor (a run of thousands of files would otherwise hold thousands
// open at once), and all of them land in the one directory it opened.
class OpenedDirectories {
public:
    struct Opened {
        std::shared_ptr<const DirectoryHandle> handle;
        std::string directory;
    };
    std::optional<Opened> Find(const std::string& key) {
        const std::lock_guard lock(mutex_);
        const auto it = opened_.find(key);
        if (it == opened_.end()) return std::nullopt;
        auto handle = it->second.handle.lock();
        if (!handle) return std::nullopt;
        return Opened{std::move(handle), it->second.directory};
    }
    void Keep(const std::string& key, const std::shared_ptr<const DirectoryHandle>& handle, const std::string& dir) {
        const std::lock_guard lock(mutex_);
        opened_[key] = {handle, dir};
    }

private:
    struct Kept {
        std::weak_ptr<const DirectoryHandle> handle;
        std::string directory;
    };
    std::mutex mutex_;
    std::map<std::string, Kept> opened_;
};

OpenedDirectories& Opened() {
    static OpenedDirectories opened;
    return opened;
}

}  // namespace

namespace {

// The directory of `path`'s first `directoryEnd` bytes, opened part after
// part as spelled, and its path as the lines show it. Kept for the run under
// the path's first `keyEnd` bytes (the directory with its closing slash), so
// that the files of one directory share one handle.
std::pair<std::shared_ptr<const DirectoryHandle>, std::string> OpenDirectoryPart(std::string_view path,
                                                                                 std::size_t directoryEnd,
                                                                                 std::size_t keyEnd,
                                                                                 const std::string& shown) {
    std::string key = "exactly ";
    key.append(path.substr(0, keyEnd));
    const bool absolute = !path.empty() && path.front() == '/';
    std::string directory(1, absolute ? '/' : '.');
    if (auto opened = Opened().Find(key)) return {std::move(opened->handle), std::move(opened->directory)};
    std::size_t pos = absolute ? 1 : 0;
    std::shared_ptr<const DirectoryHandle> handle = DirectoryHandle::Open(AT_FDCWD, directory, shown);
    while (pos < directoryEnd) {
        std::size_t next = path.find('/', pos);
        if (next == std::string_view::npos || next > directoryEnd) next = directoryEnd;
        const std::string part(path.substr(pos, next - pos));
        pos = next + 1;
        if (part.empty()) continue;
        handle = DirectoryHandle::Open(handle->fd(), part, shown);
        directory = Join(directory, part);
    }
    Opened().Keep(key, handle, directory);
    return {std::move(handle), std::move(directory)};
}

}  // namespace

NativeLocation LocateExactly(std::string_view path, std::string_view shownName) {
    const std::string shown(shownName);
    const auto slash = path.rfind('/');
    const std::string_view final = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!IsNativeFinalPart(final)) throw HostError(FailureKind::BadFileName, shown);
    NativeLocation where;
    std::tie(where.handle, where.directory) = OpenDirectoryPart(path, slash == std::string_view::npos ? 0 : slash,
                                                                slash == std::string_view::npos ? 0 : slash + 1, shown);
    where.entry = std::string(final);
    where.look = LookAtEntry(*where.handle, where.entry);
    where.exists = where.look.Known();
    return where;
}

NativeLocation LocateDirectoryItself(std::string_view path, std::string_view shownName) {
    NativeLocation where;
    std::string withSlash(path);
    withSlash += '/';
    std::tie(where.handle, where.directory) =
        OpenDirectoryPart(withSlash, path.size(), withSlash.size(), std::string(shownName));
    where.entry.assign(1, '.');
    where.look = LookAtEntry(*where.handle, where.entry);
    where.exists = where.look.Known();
    return where;
}

NativeLocation ExactlyBeside(const NativeLocation& beside, std::string_view final) {
    if (!IsNativeFinalPart(final)) throw HostError(FailureKind::BadFileName, std::string(final));
    NativeLocation where;
    where.directory = beside.directory;
    where.handle = beside.handle;
    where.entry = std::string(final);
    where.look = LookAtEntry(*where.handle, where.entry);
    where.exists = where.look.Known();
    return where;
}

NativeLocation Locate(std::string_view name, std::string_view typed) {
    const std::string shown(name);
    if (HasDrivePrefix(name)) throw HostError(FailureKind::PathNotFound, shown);
    if (!EqualIgnoringCase(name, typed)) typed = name;

    const SplitName split = SplitAtLastSeparator(name);
    const std::size_t directoryEnd = split.directory.size();
    const std::string key = "as a PC reads " + std::string(typed.substr(0, directoryEnd));
    if (auto opened = Opened().Find(key))
        return LocateIn(opened->directory, std::move(opened->handle), split.final, typed.substr(directoryEnd), shown);
    std::string directory = ".";
    std::size_t pos = 0;
    if (!name.empty() && IsSeparator(name.front())) {
        directory = "/";
        pos = 1;
    }
    std::shared_ptr<const DirectoryHandle> handle = DirectoryHandle::Open(AT_FDCWD, directory, shown);

    // Walk the directory parts, each opened from the one before: the
    // directory the run ends up with is the one these parts named now.
    while (pos < directoryEnd) {
        std::size_t next = pos;
        while (next < directoryEnd && !IsSeparator(name[next])) ++next;
        const std::string_view part = name.substr(pos, next - pos);
        const std::string_view typedPart = typed.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty()) continue;
        std::string native;
        if (part == "." || part == "..") {
            native = std::string(part);
        } else {
            if (HoldsControlCharacter(part)) throw HostError(FailureKind::PathNotFound, shown);
            const auto found = FindEntry(*handle, part, typedPart, IsDirectory);
            if (!found) throw HostError(FailureKind::PathNotFound, shown);
            native = *found;
        }
        handle = DirectoryHandle::Open(handle->fd(), native, shown);
        directory = Join(directory, native);
    }
    Opened().Keep(key, handle, directory);
    return LocateIn(directory, std::move(handle), split.final, typed.substr(directoryEnd), shown);
}

NativeLocation LocateExisting(std::string_view name, std::string_view typed) {
    NativeLocation where = Locate(name, typed);
    if (!where.exists) throw HostError(FailureKind::FileNotFound, std::string(name));
    return where;
}

void NoteNewEntry(const DirectoryHandle& directory, const std::string& entry) { Index().Add(directory, entry); }

}  // namespace host
