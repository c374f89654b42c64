#include "host/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "host/cleanup.h"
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

// Errors that say the file system keeps no such mode or time (a FAT stick, a
// network share): the new file then has what that file system gives it, as
// with any copy onto it.
bool NotKeptHere(int err) { return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS; }

std::string TemporaryName() {
    // One generator per thread: helpers name their files side by side.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".vlumo-";
    for (int i = 0; i < 10; ++i) name.push_back(kDigits[generator() % 36]);
    return name + ".tmp";
}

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

FileState NewFileState() {
    // The umask can only be read by setting it: once per process, and the
    // instant it is 0 widens nothing, since every file made is 0600 at first.
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    FileState state;
    state.permissions = 0666u & ~static_cast<unsigned>(mask);
    clock_gettime(CLOCK_REALTIME, &state.modified);
    state.owner = geteuid();
    state.group = getegid();
    return state;
}

std::optional<NativeLocation> ExistingFileNamed(std::string_view typed) {
    try {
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

InputFile::InputFile(const NativeLocation& where, std::string shownName) : shownName_(std::move(shownName)) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below anyway.
    fd_ = Injected(Operation::OpenInput, where.Path().c_str())
              ? -1
              : openat(where.handle->fd(), where.entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) ThrowSystemError(errno, shownName_);
    struct stat st {};
    const bool known = (Injected(Operation::StatInput) ? -1 : fstat(fd_, &st)) == 0;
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
    if ((Injected(Operation::Seek) ? -1 : lseek(fd_, 0, SEEK_SET)) != 0) ThrowSystemError(errno, shownName_);
}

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
        return pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
    });
}

namespace {

// Whether a file made with O_TMPFILE can be given a name later: by its
// descriptor's entry in /proc, which needs /proc, or by AT_EMPTY_PATH, which
// needs a privilege few processes have. Asked once per process.
bool CanNameUnnamedFiles() {
    static const bool can = access("/proc/self/fd", X_OK) == 0;
    return can;
}

// The errors with which a file system says it has no O_TMPFILE (an old
// kernel reads the flag as O_DIRECTORY and says EISDIR).
bool NoUnnamedFilesHere(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

}  // namespace

AtomicOutput::AtomicOutput(const NativeLocation& target, std::string shownName)
    : directory_(target.handle), target_(target.entry), targetPath_(target.Path()), shownName_(std::move(shownName)) {
    const int dir = directory_->fd();
    if (target.exists) {
        struct stat st {};
        if ((Injected(Operation::StatPath, targetPath_.c_str()) ? -1 : fstatat(dir, target_.c_str(), &st, 0)) == 0) {
            if (!S_ISREG(st.st_mode)) Fail(FailureKind::AccessDenied, shownName_);
            // Read-only by its mode, or for this user (root is refused by
            // the mode bits, everyone by an ACL or a read-only mount).
            if ((st.st_mode & 0222) == 0) Fail(FailureKind::AccessDenied, shownName_);
            if (faccessat(dir, target_.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
                if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)
                    Fail(FailureKind::AccessDenied, shownName_);
                ThrowSystemError(errno, shownName_);
            }
        } else if (errno != ENOENT) {
            // Without its mode, whether the old file is read-only is unknown:
            // it is not replaced blindly.
            ThrowSystemError(errno, shownName_);
        }
    }
    // Private while it is written, whatever the umask: the new content may
    // come from a file no one else may read.
    if (CanNameUnnamedFiles()) {
        fd_ = Injected(Operation::OpenOutput, targetPath_.c_str())
                  ? -1
                  : openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd_ >= 0) {
            unnamed_ = true;
            return;
        }
        if (!NoUnnamedFilesHere(errno)) ThrowSystemError(errno, shownName_);
    }
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temporary_ = TemporaryName();
        const TemporaryNaming naming;
        // Held before it exists: a stop signal between creating the file and
        // holding its name would leave it behind.
        slot_ = HoldTemporaryFile(dir, temporary_.c_str());
        fd_ = Injected(Operation::OpenOutput, targetPath_.c_str())
                  ? -1
                  : openat(dir, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                           0600);
        if (fd_ < 0) {
            const int err = errno;
            ReleaseTemporaryFile(slot_);
            slot_ = -1;
            temporary_.clear();
            if (err != EEXIST || attempt > 100) ThrowSystemError(err, shownName_);
        }
    }
}

AtomicOutput::~AtomicOutput() {
    if (!committed_) Abandon();
}

void AtomicOutput::Abandon() noexcept {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    // An unnamed file goes with its descriptor; a named one is removed from
    // the directory it was made in, whatever that directory is called now.
    if (!temporary_.empty() && !Injected(Operation::Unlink, targetPath_.c_str()))
        unlinkat(directory_->fd(), temporary_.c_str(), 0);
    ReleaseTemporaryFile(slot_);
    slot_ = -1;
}

void AtomicOutput::Write(std::span<const std::byte> bytes) {
    WriteAll(fd_, bytes, shownName_);
    written_ += bytes.size();
}

// The complete unnamed file gets a hidden name beside the target, from which
// it is renamed over the target: a link cannot replace an entry.
void AtomicOutput::NameTemporaryFile() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; temporary_.empty(); ++attempt) {
        temporary_ = TemporaryName();
        const TemporaryNaming naming;
        slot_ = HoldTemporaryFile(directory_->fd(), temporary_.c_str());
        // By the descriptor itself where the system lets this process (it
        // made the file), else through /proc, whose lookup costs more.
        const bool linked = !Injected(Operation::Link, targetPath_.c_str()) &&
                            (linkat(fd_, "", directory_->fd(), temporary_.c_str(), AT_EMPTY_PATH) == 0 ||
                             (errno != EEXIST && linkat(AT_FDCWD, self.c_str(), directory_->fd(), temporary_.c_str(),
                                                        AT_SYMLINK_FOLLOW) == 0));
        if (!linked) {
            const int err = errno;
            ReleaseTemporaryFile(slot_);
            slot_ = -1;
            temporary_.clear();
            if (err != EEXIST || attempt > 100) ThrowSystemError(err, shownName_);
        }
    }
}

void AtomicOutput::Commit(const FileState& source) {
    // After the last write, which would move the time again. The source's
    // permission bits only: a set-id or sticky bit is never carried.
    if (Injected(Operation::SetAttributes)) ThrowSystemError(errno, shownName_);
    unsigned permissions = source.permissions & 0777;
    struct stat made {};
    if (fstat(fd_, &made) != 0) ThrowSystemError(errno, shownName_);
    // Root keeps the owner too; anyone keeps the group where they may set it
    // (a group of theirs). Where the group stays another, its members and
    // everybody else lose their access, so the new file gives no one access
    // that the source did not.
    const bool keepOwner = geteuid() == 0 && made.st_uid != source.owner;
    if (keepOwner || made.st_gid != source.group) {
        const bool kept = fchown(fd_, keepOwner ? source.owner : static_cast<uid_t>(-1), source.group) == 0 ||
                          (keepOwner && fchown(fd_, static_cast<uid_t>(-1), source.group) == 0);
        if (!kept) permissions &= 0700;
    }
    if (fchmod(fd_, static_cast<mode_t>(permissions)) != 0 && !NotKeptHere(errno)) ThrowSystemError(errno, shownName_);
    const timespec times[2] = {{0, UTIME_OMIT}, source.modified};
    if (futimens(fd_, times) != 0 && !NotKeptHere(errno)) ThrowSystemError(errno, shownName_);
    if ((Injected(Operation::Sync) ? -1 : fsync(fd_)) != 0) ThrowSystemError(errno, shownName_);
    if (unnamed_) NameTemporaryFile();
    // A failed close still releases the descriptor, so the injected failure
    // comes after the real call.
    if (close(fd_) != 0 || Injected(Operation::Close)) {
        fd_ = -1;
        ThrowSystemError(errno, shownName_);
    }
    fd_ = -1;
    const int dir = directory_->fd();
    if ((Injected(Operation::Rename, targetPath_.c_str())
             ? -1
             : renameat(dir, temporary_.c_str(), dir, target_.c_str())) != 0)
        ThrowSystemError(errno, shownName_);
    committed_ = true;
    ReleaseTemporaryFile(slot_);
    slot_ = -1;
    NoteNewEntry(*directory_, target_);
    // The rename itself is made durable by syncing the directory; a failure
    // here cannot undo a complete file, so it is not reported.
    const int readable = Injected(Operation::OpenDirectory, targetPath_.c_str()) ? -1 : directory_->OpenForReading();
    if (readable >= 0) {
        if (!Injected(Operation::SyncDirectory)) fsync(readable);
        close(readable);
    }
}

}  // namespace host
