#include "host/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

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

std::optional<NativeLocation> FindNamedFile(std::string_view argument) {
    try {
        NativeLocation where = LocateExactly(argument, argument);
        if (where.exists && KindOfEntry(where) != EntryKind::Directory) return where;
    } catch (const HostError&) {
    }
    try {
        const std::string typed = Utf8ToCp437(argument);
        NativeLocation where = Locate(UpperCase(typed), typed);
        if (where.exists && KindOfEntry(where) != EntryKind::Directory) return where;
    } catch (const HostError&) {
    }
    return std::nullopt;
}

std::uint64_t SizeOfEntry(const NativeLocation& where) {
    struct stat st {};
    if (fstatat(where.handle->fd(), where.entry.c_str(), &st, 0) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

EntryKind KindOfEntry(const NativeLocation& where) {
    struct stat st {};
    if (fstatat(where.handle->fd(), where.entry.c_str(), &st, 0) != 0)
        return errno == ENOENT ? EntryKind::Missing : EntryKind::File;
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
    if (S_ISFIFO(st.st_mode)) return EntryKind::Fifo;
    return EntryKind::Other;
}

InputFile::InputFile(const NativeLocation& where, std::string shownName, bool followLink)
    : shownName_(std::move(shownName)) {
    const int dir = where.handle->fd();
    struct stat looked {};
    if (fstatat(dir, where.entry.c_str(), &looked, AT_SYMLINK_NOFOLLOW) != 0) ThrowSystemError(errno, shownName_);
    const bool link = S_ISLNK(looked.st_mode);
    if (link && !followLink) Fail(FailureKind::SymbolicLink, shownName_);
    if (link && fstatat(dir, where.entry.c_str(), &looked, 0) != 0) ThrowSystemError(errno, shownName_);
    if (!S_ISREG(looked.st_mode)) Fail(FailureKind::NotAFile, shownName_);
    // O_NOFOLLOW: a link put there since the look is refused, not followed;
    // O_NONBLOCK: a FIFO put there since the look does not block the open.
    fd_ =
        Injected(Operation::OpenInput, where.Path().c_str())
            ? -1
            : openat(dir, where.entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (link ? 0 : O_NOFOLLOW));
    if (fd_ < 0) ThrowSystemError(errno == ELOOP ? ENOENT : errno, shownName_);
    struct stat st {};
    const bool known = (Injected(Operation::StatInput) ? -1 : fstat(fd_, &st)) == 0;
    // The file opened is the one looked at: not another one put under the
    // name in between.
    if (known && (st.st_dev != looked.st_dev || st.st_ino != looked.st_ino)) st.st_mode = 0;
    if (!known || !S_ISREG(st.st_mode)) {
        // A failed fstat is reported as itself, not as a file of the wrong kind.
        const int err = errno;
        close(fd_);
        fd_ = -1;
        if (!known) ThrowSystemError(err, shownName_);
        Fail(FailureKind::NotAFile, shownName_);
    }
    // O_NONBLOCK stays: a regular file's reads never wait anyway.
}

InputFile::~InputFile() {
    if (fd_ >= 0) close(fd_);
}

FileState InputFile::State() const {
    struct stat st {};
    if ((Injected(Operation::StatInput) ? -1 : fstat(fd_, &st)) != 0) ThrowSystemError(errno, shownName_);
    return StateFrom(st);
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
}

void InputFile::LeaveAt(std::uint64_t bytes) { lseek(fd_, static_cast<off_t>(base_ + bytes), SEEK_SET); }

namespace {

// Fills `buffer` by calls of `readSome` (a read or a pread of the bytes still
// missing, given how many are there already) until it is full or the file
// ends; an interrupted call is made again.
template <class ReadSome>
std::size_t FillFrom(std::span<std::byte> buffer, const std::string& shownName, ReadSome readSome) {
    std::size_t total = 0;
    while (total < buffer.size()) {
        const ssize_t got = Injected(Operation::Read) ? -1 : readSome(total);
        if (got < 0) {
            if (errno == EINTR) continue;
            ThrowSystemError(errno, shownName);
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

}  // namespace

std::size_t ReadFully(int fd, std::span<std::byte> buffer, const std::string& shownName) {
    return FillFrom(buffer, shownName,
                    [&](std::size_t done) { return read(fd, buffer.data() + done, buffer.size() - done); });
}

std::size_t InputFile::Read(std::span<std::byte> buffer) { return ReadFully(fd_, buffer, shownName_); }

std::size_t InputFile::ReadAt(std::uint64_t offset, std::span<std::byte> buffer) const {
    return FillFrom(buffer, shownName_, [&](std::size_t done) {
        return pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(base_ + offset + done));
    });
}

}  // namespace host
