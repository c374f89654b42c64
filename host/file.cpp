#include "host/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "host/cleanup.h"
#include "host/failure.h"
#include "host/fault_injection.h"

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
    return state;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Errors that say the file system keeps no such mode or time (a FAT stick, a
// network share): the new file then has what that file system gives it, as
// with any copy onto it.
bool NotKeptHere(int err) { return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS; }

std::string TemporaryName() {
    static std::mt19937_64 generator{std::random_device{}()};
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

std::optional<FileIdentity> IdentityOf(const std::string& nativePath) {
    struct stat st {};
    if ((Injected(Operation::StatPath, nativePath.c_str()) ? -1 : stat(nativePath.c_str(), &st)) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        ThrowSystemError(errno, nativePath);
    }
    return FileIdentity{st.st_dev, st.st_ino};
}

EntryKind KindOfEntry(const std::string& nativePath) {
    struct stat st {};
    if (stat(nativePath.c_str(), &st) != 0) return errno == ENOENT ? EntryKind::Missing : EntryKind::File;
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
    if (S_ISFIFO(st.st_mode)) return EntryKind::Fifo;
    return EntryKind::Other;
}

InputFile::InputFile(const std::string& nativePath, std::string shownName) : shownName_(std::move(shownName)) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below anyway.
    fd_ = Injected(Operation::OpenInput, nativePath.c_str())
              ? -1
              : open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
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

std::size_t InputFile::Read(std::span<std::byte> buffer) {
    return FillFrom(buffer, shownName_,
                    [&](std::size_t done) { return read(fd_, buffer.data() + done, buffer.size() - done); });
}

std::size_t InputFile::ReadAt(std::uint64_t offset, std::span<std::byte> buffer) const {
    return FillFrom(buffer, shownName_, [&](std::size_t done) {
        return pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
    });
}

AtomicOutput::AtomicOutput(const NativeLocation& target, std::string shownName)
    : targetPath_(target.Path()), directory_(target.directory), shownName_(std::move(shownName)) {
    if (target.exists) {
        struct stat st {};
        if ((Injected(Operation::StatPath, targetPath_.c_str()) ? -1 : stat(targetPath_.c_str(), &st)) == 0) {
            if (!S_ISREG(st.st_mode)) Fail(FailureKind::AccessDenied, shownName_);
            // Read-only by its mode, or for this user (root is refused by
            // the mode bits, everyone by an ACL or a read-only mount).
            if ((st.st_mode & 0222) == 0) Fail(FailureKind::AccessDenied, shownName_);
            if (faccessat(AT_FDCWD, targetPath_.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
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
    for (int attempt = 0; fd_ < 0; ++attempt) {
        tempPath_ = directory_ + "/" + TemporaryName();
        // Held before it exists: a stop signal between creating the file and
        // holding its name would leave it behind.
        slot_ = HoldTemporaryFile(tempPath_.c_str());
        // Private while it is written, whatever the umask: the new content
        // may come from a file no one else may read.
        fd_ = Injected(Operation::OpenOutput, tempPath_.c_str())
                  ? -1
                  : open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd_ < 0) {
            const int err = errno;
            ReleaseTemporaryFile(slot_);
            slot_ = -1;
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
    if (!tempPath_.empty() && !Injected(Operation::Unlink, tempPath_.c_str())) unlink(tempPath_.c_str());
    ReleaseTemporaryFile(slot_);
    slot_ = -1;
}

void AtomicOutput::Write(std::span<const std::byte> bytes) {
    WriteAll(fd_, bytes, shownName_);
    written_ += bytes.size();
}

void AtomicOutput::Commit(const FileState& source) {
    // After the last write, which would move the time again. The source's
    // permission bits only: a set-id or sticky bit is never carried.
    const timespec times[2] = {{0, UTIME_OMIT}, source.modified};
    if (Injected(Operation::SetAttributes)) ThrowSystemError(errno, shownName_);
    if (fchmod(fd_, static_cast<mode_t>(source.permissions & 0777)) != 0 && !NotKeptHere(errno))
        ThrowSystemError(errno, shownName_);
    if (futimens(fd_, times) != 0 && !NotKeptHere(errno)) ThrowSystemError(errno, shownName_);
    if ((Injected(Operation::Sync) ? -1 : fsync(fd_)) != 0) ThrowSystemError(errno, shownName_);
    // A failed close still releases the descriptor, so the injected failure
    // comes after the real call.
    if (close(fd_) != 0 || Injected(Operation::Close)) {
        fd_ = -1;
        ThrowSystemError(errno, shownName_);
    }
    fd_ = -1;
    if ((Injected(Operation::Rename, targetPath_.c_str()) ? -1 : rename(tempPath_.c_str(), targetPath_.c_str())) != 0)
        ThrowSystemError(errno, shownName_);
    committed_ = true;
    ReleaseTemporaryFile(slot_);
    slot_ = -1;
    // The rename itself is made durable by syncing the directory; a failure
    // here cannot undo a complete file, so it is not reported.
    const int dir = Injected(Operation::OpenDirectory, directory_.c_str())
                        ? -1
                        : open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        if (!Injected(Operation::SyncDirectory)) fsync(dir);
        close(dir);
    }
}

}  // namespace host
