#include "host/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "host/access_list.h"
#include "host/cleanup.h"
#include "host/durability.h"
#include "host/failure.h"
#include "host/fault_injection.h"
#include "host/file.h"

namespace host {
namespace {

using fault::Injected;
using fault::Operation;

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

// Links the unnamed file open as `fd` under `entry` of `dir`: by the
// descriptor itself where the system lets this process (it made the file),
// else through /proc, whose lookup costs more. EEXIST when the entry is
// there; nothing is ever replaced.
bool LinkUnnamed(int fd, int dir, const std::string& entry, const std::string& targetPath) {
    if (Injected(Operation::Link, targetPath.c_str())) return false;
    if (linkat(fd, "", dir, entry.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), dir, entry.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

NewFile::NewFile(const NativeLocation& target, std::string shownName)
    : target_(target), targetPath_(target.Path()), shownName_(std::move(shownName)) {
    const int dir = target_.handle->fd();
    // Before the first byte is written: a shared sync must hear of a failure
    // to write any of it back.
    shared_ = SharedSyncFor(*target_.handle);
    failedSyncsAtStart_ = FailedSyncsOf(shared_);
    // Private while it is written, whatever the umask: the new content may
    // come from a file no one else may read.
    if (CanNameUnnamedFiles()) {
        fd_ = Injected(Operation::OpenOutput, targetPath_.c_str())
                  ? -1
                  : openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, 0600);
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
        fd_ =
            Injected(Operation::OpenHidden, targetPath_.c_str())
                ? -1
                : openat(dir, temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd_ < 0) {
            const int err = errno;
            ReleaseTemporaryFile(slot_);
            slot_ = -1;
            temporary_.clear();
            if (err != EEXIST || attempt > 100) ThrowSystemError(err, shownName_);
        }
    }
}

NewFile::~NewFile() {
    if (!placed_) Abandon();
}

void NewFile::Abandon() noexcept {
    durable_.reset();  // no sync uses the descriptor from now on
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    // An unnamed file goes with its descriptor; a named one is removed from
    // the directory it was made in, whatever that directory is called now.
    if (!temporary_.empty() && !Injected(Operation::Unlink, targetPath_.c_str()))
        unlinkat(target_.handle->fd(), temporary_.c_str(), 0);
    temporary_.clear();
    ReleaseTemporaryFile(slot_);
    slot_ = -1;
}

void NewFile::Write(std::span<const std::byte> bytes) {
    if (gathered_.size() + bytes.size() <= kGathered) {
        if (gathered_.capacity() == 0) gathered_.reserve(kGathered);
        gathered_.insert(gathered_.end(), bytes.begin(), bytes.end());
    } else {
        WriteGathered();
        WriteAll(fd_, bytes, shownName_);
    }
    written_ += bytes.size();
}

void NewFile::WriteGathered() const {
    if (gathered_.empty()) return;
    WriteAll(fd_, gathered_, shownName_);
    gathered_.clear();
}

std::size_t NewFile::ReadAt(std::uint64_t offset, std::span<std::byte> buffer) const {
    WriteGathered();
    return ReadFullyAt(fd_, offset, buffer, shownName_);
}

void NewFile::Commit(const FileState& source, int sourceFd) {
    // After the last write, which would move the time again. The source's
    // permission bits only: a set-id or sticky bit is never carried.
    WriteGathered();
    std::vector<std::byte>().swap(gathered_);
    if (Injected(Operation::SetAttributes)) ThrowSystemError(errno, shownName_);
    unsigned permissions = source.permissions & 0777;
    struct stat made {};
    if (fstat(fd_, &made) != 0) ThrowSystemError(errno, shownName_);
    // Root keeps the owner too; anyone keeps the group where they may set it
    // (a group of theirs). Where the group stays another, its members and
    // everybody else lose their access, so the new file gives no one access
    // that the source did not.
    static const uid_t user = geteuid();
    const bool keepOwner = user == 0 && made.st_uid != source.owner;
    if (keepOwner || made.st_gid != source.group) {
        const bool kept = fchown(fd_, keepOwner ? source.owner : static_cast<uid_t>(-1), source.group) == 0 ||
                          (keepOwner && fchown(fd_, static_cast<uid_t>(-1), source.group) == 0);
        if (!kept) permissions &= 0700;
    }
    if (fchmod(fd_, static_cast<mode_t>(permissions)) != 0 && !NotKeptHere(errno)) ThrowSystemError(errno, shownName_);
    // An access control list lets users in that the mode bits name not: it
    // goes with the file, or, where it cannot, so does every access beyond
    // the owner's. (Where the group was not kept, the file stays private.)
    // A source with none leaves the new file none, not even the one its
    // directory's default list gave it, which a later chmod would open.
    if (sourceFd >= 0) {
        // A list copied brings its own mode bits along (its owner, mask and
        // other entries), which may be wider than the mode set above (-o
        // takes the umask off): the mode is set again over it, which narrows
        // the mask and others to it and keeps the named entries. Where there
        // was no list, the mode stands as set.
        const AccessListCopy list = CopyAccessList(sourceFd, fd_);
        if (list == AccessListCopy::Failed) permissions &= 0700;
        if (list != AccessListCopy::None && fchmod(fd_, static_cast<mode_t>(permissions)) != 0 && !NotKeptHere(errno))
            ThrowSystemError(errno, shownName_);
    }
    const timespec times[2] = {{0, UTIME_OMIT}, source.modified};
    if (futimens(fd_, times) != 0 && !NotKeptHere(errno)) ThrowSystemError(errno, shownName_);
    // A file with a hidden name holds that name (and a cleanup slot) until
    // it is placed: synced by itself now, it waits for no other, so a kill
    // leaves at most the names of the files being written.
    durable_ = MakeDurable(fd_, unnamed_ ? shared_ : nullptr, failedSyncsAtStart_, shownName_, targetPath_);
}

void NewFile::AwaitDurable() {
    if (durable_) durable_->Await();
}

void NewFile::Retarget(const NativeLocation& target, std::string shownName) {
    // The file was made in the old target's directory: the new one must be
    // that same directory, opened once.
    if (target.handle != target_.handle) throw HostError(FailureKind::Other, shownName_);
    target_ = target;
    targetPath_ = target.Path();
    shownName_ = std::move(shownName);
}

bool NewFile::LinkAsTarget() {
    const int dir = target_.handle->fd();
    const std::string& entry = target_.entry;
    if (unnamed_) {
        if (LinkUnnamed(fd_, dir, entry, targetPath_)) return true;
        if (errno == EEXIST) return false;
        ThrowSystemError(errno, shownName_);
    }
    // A hidden name moves to the target only where nothing is there; a file
    // system without that rename gets a link and the hidden name's removal,
    // which refuse an entry that is there just the same.
    if (Injected(Operation::Rename, targetPath_.c_str())) ThrowSystemError(errno, shownName_);
    if (renameat2(dir, temporary_.c_str(), dir, entry.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return false;
        if (errno != EINVAL && errno != ENOSYS) ThrowSystemError(errno, shownName_);
        if (Injected(Operation::Link, targetPath_.c_str()) ||
            linkat(dir, temporary_.c_str(), dir, entry.c_str(), 0) != 0) {
            if (errno == EEXIST) return false;
            ThrowSystemError(errno, shownName_);
        }
        unlinkat(dir, temporary_.c_str(), 0);
    }
    temporary_.clear();
    return true;
}

const std::string& NewFile::HiddenName() {
    for (int attempt = 0; temporary_.empty(); ++attempt) {
        temporary_ = TemporaryName();
        const TemporaryNaming naming;
        slot_ = HoldTemporaryFile(target_.handle->fd(), temporary_.c_str());
        if (!LinkUnnamed(fd_, target_.handle->fd(), temporary_, targetPath_)) {
            const int err = errno;
            ReleaseTemporaryFile(slot_);
            slot_ = -1;
            temporary_.clear();
            if (err != EEXIST || attempt > 100) ThrowSystemError(err, shownName_);
        }
    }
    unnamed_ = false;
    return temporary_;
}

void NewFile::GiveUpHiddenName() {
    temporary_.clear();
    ReleaseTemporaryFile(slot_);
    slot_ = -1;
}

void NewFile::Placed() {
    placed_ = true;
    durable_.reset();
    temporary_.clear();
    ReleaseTemporaryFile(slot_);
    slot_ = -1;
    // A failed close still releases the descriptor; the bytes were synced
    // before the file was placed, so nothing is lost by it.
    close(fd_);
    fd_ = -1;
    NoteNewEntry(*target_.handle, target_.entry);
}

void NewFile::Dropped() { Abandon(); }

}  // namespace host
