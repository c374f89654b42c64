#include "host/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/cp437.h"
#include "host/failure.h"
#include "host/fault_injection.h"
#include "host/text.h"

namespace host {
namespace {

using fault::Injected;
using fault::Operation;

[[noreturn]] void Fail(FailureKind kind, const std::string& shownName) { throw HostError(kind, shownName); }

FileState StateFrom(const struct stat& st) {
    FileState state;
    state.identity = {st.st_dev, st.st_ino};
    state.size = static_cast<std::uint64_t>(st.st_size);
    state.modified = st.st_mtim;
    state.changed = st.st_ctim;
    state.permissions = st.st_mode & 0777;
    state.owner = st.st_uid;
    state.group = st.st_gid;
    return state;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

bool FileState::SameVersionAs(const FileState& other) const {
    return identity == other.identity && size == other.size && SameTime(modified, other.modified) &&
           SameTime(changed, other.changed);
}

std::optional<FileIdentity> IdentityOf(const NativeLocation& where) {
    struct stat st {};
    const std::string path = where.Path();
    if ((Injected(Operation::StatPath, path.c_str()) ? -1 : fstatat(where.handle->fd(), where.entry.c_str(), &st, 0)) !=
        0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        ThrowSystemError(errno, path);
    }
    return FileIdentity{st.st_dev, st.st_ino};
}

std::optional<FileIdentity> StandardOutputIdentity() {
    struct stat st {};
    if (fstat(STDOUT_FILENO, &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

std::optional<std::uint64_t> FreeBytesBeside(const NativeLocation& where) {
    struct statvfs fs {};
    if (fstatvfs(where.handle->fd(), &fs) != 0) return std::nullopt;
    // Root may also fill the blocks kept back for it.
    const std::uint64_t blocks = geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
    return blocks * fs.f_frsize;
}

namespace {

// The umask can only be read by setting it: once per process, and the
// instant it is 0 widens nothing, since every file made is 0600 at first.
unsigned Umask() {
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return static_cast<unsigned>(mask);
}

}  // namespace

FileState OwnFileState(const FileState& source) {
    FileState state = source;
    state.permissions = source.permissions & ~Umask();
    state.owner = geteuid();
    return state;
}

FileState NewFileState() {
    FileState state;
    state.permissions = 0666u & ~Umask();
    clock_gettime(CLOCK_REALTIME, &state.modified);
    state.owner = geteuid();
    state.group = getegid();
    return state;
}

namespace {

EntryKind KindOfMode(unsigned mode) {
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISFIFO(mode)) return EntryKind::Fifo;
    return EntryKind::Other;
}

// The lookup's own look answers for anything but a link, which is followed
// here.
bool LookedAtNoLink(const NativeLocation& where) { return where.look.Known() && !S_ISLNK(where.look.mode); }

}  // namespace

std::optional<NativeLocation> FindNamedFile(std::string_view argument) {
    // The lookup's look, just made, tells a directory (links followed).
    const auto isDirectory = [](const NativeLocation& where) {
        return LookedAtNoLink(where) ? S_ISDIR(where.look.mode) : KindOfEntry(where) == EntryKind::Directory;
    };
    try {
        NativeLocation where = LocateExactly(argument, argument);
        if (where.exists && !isDirectory(where)) return where;
    } catch (const HostError&) {
    }
    try {
        const std::string typed = Utf8ToCp437(argument);
        NativeLocation where = Locate(UpperCase(typed), typed);
        if (where.exists && !isDirectory(where)) return where;
    } catch (const HostError&) {
    }
    return std::nullopt;
}

std::uint64_t SizeOfEntry(const NativeLocation& where) {
    if (LookedAtNoLink(where)) return where.look.size;
    struct stat st {};
    if (fstatat(where.handle->fd(), where.entry.c_str(), &st, 0) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

EntryKind KindOfEntry(const NativeLocation& where) {
    struct stat st {};
    if (fstatat(where.handle->fd(), where.entry.c_str(), &st, 0) != 0)
        return errno == ENOENT ? EntryKind::Missing : EntryKind::File;
    return KindOfMode(st.st_mode);
}

namespace {

// Opens `entry` of `dir` for reading, O_NOFOLLOW unless `link`. A file of the
// user's own is opened without moving its access time: reading it would
// otherwise write its inode (under relatime, on the first read after a
// change), a journal entry per file on a disk. Only its owner may ask so.
int OpenForReading(int dir, const std::string& entry, bool link, uid_t owner, const std::string& faultPath) {
    static const uid_t user = geteuid();
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (link ? 0 : O_NOFOLLOW);
    if (Injected(Operation::OpenInput, faultPath.c_str())) return -1;
    if (owner == user || user == 0) {
        const int fd = openat(dir, entry.c_str(), flags | O_NOATIME);
        if (fd >= 0 || errno != EPERM) return fd;
    }
    return openat(dir, entry.c_str(), flags);
}

}  // namespace

InputFile::InputFile(const NativeLocation& where, std::string shownName, bool followLink)
    : shownName_(std::move(shownName)) {
    // The lookup's look where it saw a regular file; should the file opened
    // be another, the entry changed since: it is looked at again.
    if (S_ISREG(where.look.mode) && where.handle->Facts().known) {
        Open(where, followLink, &where.look);
        if (fd_ >= 0) return;
    }
    Open(where, followLink, nullptr);
}

void InputFile::Open(const NativeLocation& where, bool followLink, const EntryLook* looked) {
    const int dir = where.handle->fd();
    EntryLook look;
    dev_t device = 0;
    bool link = false;
    if (looked) {
        look = *looked;
        device = where.handle->Facts().device;
    } else {
        struct stat st {};
        if (fstatat(dir, where.entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) ThrowSystemError(errno, shownName_);
        link = S_ISLNK(st.st_mode);
        if (link && !followLink) Fail(FailureKind::SymbolicLink, shownName_);
        if (link && fstatat(dir, where.entry.c_str(), &st, 0) != 0) ThrowSystemError(errno, shownName_);
        if (!S_ISREG(st.st_mode)) Fail(FailureKind::NotAFile, shownName_);
        look = EntryLookFrom(st);
        device = st.st_dev;
    }
    // O_NOFOLLOW: a link put there since the look is refused, not followed;
    // O_NONBLOCK: a FIFO put there since the look does not block the open.
    const int fd = OpenForReading(dir, where.entry, link, look.owner, where.Path());
    if (fd < 0) {
        // What the entry is now, rather than what the old look said.
        if (looked && (errno == ELOOP || errno == ENOENT)) return;
        ThrowSystemError(errno == ELOOP ? ENOENT : errno, shownName_);
    }
    struct stat st {};
    const bool known = (Injected(Operation::StatInput) ? -1 : fstat(fd, &st)) == 0;
    // The file opened is the one looked at: not another one put under the
    // name in between.
    if (known && S_ISREG(st.st_mode) && st.st_dev == device && st.st_ino == look.inode) {
        fd_ = fd;
        state_ = StateFrom(st);
        return;
    }
    const int err = errno;
    close(fd);
    if (looked && known) return;  // looked at again
    // A failed fstat is reported as itself, not as a file of the wrong kind.
    if (!known) ThrowSystemError(err, shownName_);
    Fail(FailureKind::NotAFile, shownName_);
    // O_NONBLOCK stays: a regular file's reads never wait anyway.
}

InputFile::~InputFile() {
    if (fd_ >= 0) close(fd_);
}

FileState InputFile::State() const {
    if (state_ && !readSince_.load(std::memory_order_relaxed)) return *state_;
    struct stat st {};
    if ((Injected(Operation::StatInput) ? -1 : fstat(fd_, &st)) != 0) ThrowSystemError(errno, shownName_);
    state_ = StateFrom(st);
    readSince_.store(false, std::memory_order_relaxed);
    return *state_;
}

FileState InputFile::StateToCompare() const {
    const FileState state = State();
    // The clock inode times are taken from. The wait is bounded, since a
    // change time far ahead (a clock set back since) is never passed.
    for (int wait = 0; wait < 50; ++wait) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        const bool passed = now.tv_sec > state.changed.tv_sec ||
                            (now.tv_sec == state.changed.tv_sec && now.tv_nsec > state.changed.tv_nsec);
        if (passed) break;
        const timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
    return state;
}

void InputFile::Rewind() {
    if ((Injected(Operation::Seek) ? -1 : lseek(fd_, static_cast<off_t>(base_), SEEK_SET)) != static_cast<off_t>(base_))
        ThrowSystemError(errno, shownName_);
    position_ = 0;
}

void InputFile::LeaveAt(std::uint64_t bytes) {
    lseek(fd_, static_cast<off_t>(base_ + bytes), SEEK_SET);
    position_ = bytes;
}

namespace {

// Fills `buffer` by calls of `readSome` (a read or a pread of the bytes still
// missing, given how many are there already) until it is full or the file
// ends, or, with `end` given, once `end` bytes are there: a read that stops
// short there has met the end the last look found, and asks no more. An
// interrupted call is made again.
template <class ReadSome>
std::size_t FillFrom(std::span<std::byte> buffer, const std::string& shownName, ReadSome readSome,
                     std::size_t end = SIZE_MAX) {
    std::size_t total = 0;
    while (total < buffer.size()) {
        const ssize_t got = Injected(Operation::Read) ? -1 : readSome(total);
        if (got < 0) {
            if (errno == EINTR) continue;
            ThrowSystemError(errno, shownName);
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
        if (total == end) break;
    }
    return total;
}

}  // namespace

std::size_t ReadFullyAt(int fd, std::uint64_t offset, std::span<std::byte> buffer, const std::string& shownName) {
    return FillFrom(buffer, shownName, [&](std::size_t done) {
        return pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
    });
}

std::size_t InputFile::Read(std::span<std::byte> buffer) {
    readSince_.store(true, std::memory_order_relaxed);
    // Where the file ended at the last look, from here.
    std::size_t end = SIZE_MAX;
    if (state_) {
        const std::uint64_t length = Length(*state_);
        if (length >= position_ && length - position_ < buffer.size())
            end = static_cast<std::size_t>(length - position_);
    }
    const std::size_t got = FillFrom(
        buffer, shownName_, [&](std::size_t done) { return read(fd_, buffer.data() + done, buffer.size() - done); },
        end);
    position_ += got;
    return got;
}

void InputFile::ReadWhole() const {
    // Once, by whichever thread reads first; a failed read is the caller's,
    // and the next call tries again.
    if (wholeAsked_.load(std::memory_order_acquire)) return;
    const std::lock_guard lock(wholeMutex_);
    if (wholeAsked_.load(std::memory_order_relaxed)) return;
    [this] {
        if (!state_ || Length(*state_) > kReadWholeUpTo) return;
        // As long as the last look found it: a file that grew or shrank
        // since shows in the next look, which every reader makes after its
        // last read.
        std::vector<std::byte> bytes(static_cast<std::size_t>(Length(*state_)));
        const std::size_t got = ReadFullyAt(fd_, base_, std::span(bytes), shownName_);
        bytes.resize(got);
        whole_ = std::move(bytes);
        haveWhole_ = true;
    }();
    wholeAsked_.store(true, std::memory_order_release);
}

std::size_t InputFile::ReadAt(std::uint64_t offset, std::span<std::byte> buffer) const {
    readSince_.store(true, std::memory_order_relaxed);
    ReadWhole();
    if (haveWhole_) {
        if (offset >= whole_.size()) return 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), whole_.size() - offset));
        std::memcpy(buffer.data(), whole_.data() + offset, n);
        return n;
    }
    return ReadFullyAt(fd_, base_ + offset, buffer, shownName_);
}

void InputFile::LetGo(std::uint64_t offset, std::uint64_t length) const {
    // A failure costs only the room, which the close gives back anyway.
    if (spool_ && length > 0)
        fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(base_ + offset),
                  static_cast<off_t>(length));
}

}  // namespace host
