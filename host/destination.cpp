#include "host/destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "host/failure.h"
#include "host/fault_injection.h"
#include "host/file.h"
#include "host/program.h"
#include "host/shown_name.h"

namespace host {
namespace {

bool IsSpecialFile(mode_t mode) { return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode); }

[[noreturn]] void RefuseToReplace(const std::string& shownName, std::string_view what) {
    throw RunRefused(std::string(ProgramName()) + ": " + shownName + ": " + std::string(what) +
                     ", and is never replaced, even with -f (-c > " + shownName + " writes into it)");
}

using fault::Injected;
using fault::Operation;

// How often a run looks again when the entry keeps changing between its
// look and its step. Each new look needs another process to have changed
// the name in that instant; a name that changes so often is a fight the run
// gives up with a report rather than loop on.
constexpr int kMostLooks = 100;

// The directories files were placed in, to be synced once each, in the
// order of their first file; a -r run over a large tree notes tens of
// thousands, so whether one is noted already is one lookup.
std::mutex g_placedMutex;
std::vector<std::shared_ptr<const DirectoryHandle>> g_placed;
std::unordered_set<const DirectoryHandle*> g_placedSet;

void NotePlaced(const std::shared_ptr<const DirectoryHandle>& directory) {
    const std::lock_guard lock(g_placedMutex);
    if (g_placedSet.insert(directory.get()).second) g_placed.push_back(directory);
}

// The file now under `hidden` (taken out of the target's place by the
// exchange) is the one judged: the same inode, its content not rewritten
// since. The exchange itself moves the change time, so that is not asked.
bool IsTheOneJudged(int dir, const std::string& hidden, const Occupant& there) {
    struct stat st {};
    if (fstatat(dir, hidden.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    const FileState& judged = there.state();
    if (st.st_dev != judged.identity.device || st.st_ino != judged.identity.inode) return false;
    if (there.kind() != EntryKind::File || there.IsLink()) return true;
    return static_cast<std::uint64_t>(st.st_size) == judged.size && st.st_mtim.tv_sec == judged.modified.tv_sec &&
           st.st_mtim.tv_nsec == judged.modified.tv_nsec;
}

// Exchanges the new file with the occupant judged; false when the target
// turned out to hold another file by then (it is put back) or none.
bool Exchange(NewFile& made, const Occupant& there) {
    const int dir = made.target().handle->fd();
    const std::string& entry = made.target().entry;
    const std::string& hidden = made.HiddenName();
    const std::string path = made.target().Path();
    if (Injected(Operation::Rename, path.c_str())) ThrowSystemError(errno, made.shownName());
    if (renameat2(dir, hidden.c_str(), dir, entry.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT) return false;
        if (errno != EINVAL && errno != ENOSYS) ThrowSystemError(errno, made.shownName());
        // This file system exchanges nothing: a plain rename over what is
        // there, the one place where a file put there between the look and
        // this step is replaced unseen.
        if (renameat(dir, hidden.c_str(), dir, entry.c_str()) != 0) ThrowSystemError(errno, made.shownName());
        return true;
    }
    if (IsTheOneJudged(dir, hidden, there)) {
        if ((Injected(Operation::Unlink, path.c_str()) ? -1 : unlinkat(dir, hidden.c_str(), 0)) == 0) return true;
        // The old file cannot go: it is put back, and the new one goes
        // instead, so that no hidden name is left holding either.
        const int err = errno;
        renameat2(dir, hidden.c_str(), dir, entry.c_str(), RENAME_EXCHANGE);
        ThrowSystemError(err, made.shownName());
    }
    // Another file came out: it goes back under its name.
    if ((Injected(Operation::Rename, path.c_str())
             ? -1
             : renameat2(dir, hidden.c_str(), dir, entry.c_str(), RENAME_EXCHANGE)) == 0)
        return false;
    // It could not: the hidden name holds that other file, which is never
    // removed as this run's temporary file would be. Where the target's
    // name has come free meanwhile (the new file removed there), the other
    // file goes back under it; else it stays under the hidden name, and the
    // failure says where.
    const int err = errno;
    NativeLocation kept = made.target();
    kept.entry = hidden;
    made.GiveUpHiddenName();
    if (renameat2(dir, kept.entry.c_str(), dir, entry.c_str(), RENAME_NOREPLACE) == 0)
        ThrowSystemError(err, made.shownName());
    ThrowSystemError(err,
                     made.shownName() + " (the file found under its name is kept as " + ShownName(kept.Path()) + ")");
}

}  // namespace

Occupant::Occupant(Occupant&& other) noexcept
    : kind_(other.kind_),
      link_(other.link_),
      writable_(other.writable_),
      state_(other.state_),
      fd_(other.fd_),
      shownName_(std::move(other.shownName_)),
      whyUnreadable_(std::move(other.whyUnreadable_)) {
    other.fd_ = -1;
}

Occupant::~Occupant() {
    if (fd_ >= 0) close(fd_);
}

std::size_t Occupant::ReadAt(std::uint64_t offset, std::span<std::byte> buffer) const {
    return ReadFullyAt(fd_, offset, buffer, shownName_);
}

std::optional<Occupant> LookAt(const NativeLocation& target) {
    const int dir = target.handle->fd();
    const std::string path = target.Path();
    for (int look = 0; look < kMostLooks; ++look) {
        Occupant o;
        o.shownName_ = ShownName(path);
        struct stat st {};
        if ((Injected(Operation::StatPath, path.c_str())
                 ? -1
                 : fstatat(dir, target.entry.c_str(), &st, AT_SYMLINK_NOFOLLOW)) != 0) {
            if (errno == ENOENT) return std::nullopt;
            ThrowSystemError(errno, o.shownName_);
        }
        o.state_.identity = {st.st_dev, st.st_ino};
        if (S_ISLNK(st.st_mode)) {
            o.link_ = true;
            o.kind_ = EntryKind::Other;
            return o;
        }
        if (S_ISDIR(st.st_mode)) o.kind_ = EntryKind::Directory;
        if (S_ISFIFO(st.st_mode)) o.kind_ = EntryKind::Fifo;
        if (!S_ISREG(st.st_mode)) {
            if (o.kind_ == EntryKind::Missing) o.kind_ = EntryKind::Other;
            return o;
        }
        // Only a regular file is opened, and never through a link that was
        // put there after the look: no device or FIFO is ever opened.
        o.kind_ = EntryKind::File;
        const int fd =
            Injected(Operation::OpenInput, path.c_str())
                ? -1
                : openat(dir, target.entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT || errno == ELOOP) continue;  // it changed meanwhile: look again
            // Whatever keeps it from being read, what it holds is unknown.
            o.whyUnreadable_ = DescribeSystemError(errno);
        } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != o.state_.identity.device ||
                   st.st_ino != o.state_.identity.inode) {
            close(fd);
            continue;
        }
        o.fd_ = fd;
        o.state_ = FileState{{st.st_dev, st.st_ino},
                             static_cast<std::uint64_t>(st.st_size),
                             st.st_mtim,
                             st.st_ctim,
                             st.st_mode & 0777u,
                             st.st_uid,
                             st.st_gid};
        // Read-only by its mode (root too is held to that), or for this
        // user (an ACL, a read-only mount).
        o.writable_ = (st.st_mode & 0222) != 0 && faccessat(dir, target.entry.c_str(), W_OK, AT_EACCESS) == 0;
        return o;
    }
    throw HostError(FailureKind::Other, ShownName(path) + " kept changing while it was looked at");
}

void RefuseSpecialTarget(const NativeLocation& target, const std::string& shownName) {
    const int dir = target.handle->fd();
    struct stat st {};
    if (fstatat(dir, target.entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;  // nothing in the way
    if (IsSpecialFile(st.st_mode)) RefuseToReplace(shownName, "is a device, FIFO or socket");
    if (!S_ISLNK(st.st_mode) || fstatat(dir, target.entry.c_str(), &st, 0) != 0) return;
    if (IsSpecialFile(st.st_mode)) RefuseToReplace(shownName, "is a link to a device, FIFO or socket");
    // /dev/stdout, or /proc/self/fd/1, where standard output is a file.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat open {};
        if (fstat(fd, &open) == 0 && open.st_dev == st.st_dev && open.st_ino == st.st_ino)
            RefuseToReplace(shownName, "is a link to a file this run has open as standard input, output or error");
    }
}

bool HoldsTheSameBytes(const Occupant& there, const NewFile& made) {
    if (!there.Readable() || there.kind() != EntryKind::File || there.state().size != made.Written()) return false;
    constexpr std::size_t kPiece = 64 * 1024;
    std::vector<std::byte> a(kPiece), b(kPiece);
    for (std::uint64_t at = 0; at < made.Written(); at += kPiece) {
        const std::size_t got = there.ReadAt(at, a);
        if (got != made.ReadAt(at, b) || std::memcmp(a.data(), b.data(), got) != 0) return false;
        if (got < kPiece) break;
    }
    return true;
}

namespace {

// With force nothing is judged, so nothing is opened: the entry is looked
// at only for what it is. A rename replaces a file or a link in one step,
// but never what RefuseSpecialTarget keeps.
Placement PlaceForced(NewFile& made) {
    const NativeLocation& target = made.target();
    const int dir = target.handle->fd();
    const std::string path = target.Path();
    for (int look = 0; look < kMostLooks; ++look) {
        // Where nothing has the name, the link gives it at once; the look
        // is for a name that is taken.
        if (look == 0 && made.LinkAsTarget()) return Placement::New;
        struct stat st {};
        if ((Injected(Operation::StatPath, path.c_str())
                 ? -1
                 : fstatat(dir, target.entry.c_str(), &st, AT_SYMLINK_NOFOLLOW)) != 0) {
            if (errno != ENOENT) ThrowSystemError(errno, made.shownName());
            if (!made.LinkAsTarget()) continue;
            return Placement::New;
        }
        if (S_ISDIR(st.st_mode)) throw HostError(FailureKind::IsADirectory, made.shownName());
        RefuseSpecialTarget(target, made.shownName());
        const std::string& hidden = made.HiddenName();
        if ((Injected(Operation::Rename, path.c_str()) ? -1
                                                       : renameat(dir, hidden.c_str(), dir, target.entry.c_str())) != 0)
            ThrowSystemError(errno, made.shownName());
        return Placement::Replaced;
    }
    throw HostError(FailureKind::Other, made.shownName() + " kept changing while it was put in place");
}

Placement PlaceJudged(NewFile& made, const Judge& judge) {
    for (int look = 0; look < kMostLooks; ++look) {
        // Where nothing has the name, the link gives it at once, and only
        // a name that is taken is looked at and judged.
        if (look == 0 && made.LinkAsTarget()) return Placement::New;
        std::optional<Occupant> there = LookAt(made.target());
        if (!there) {
            if (!made.LinkAsTarget()) continue;  // another process was quicker: look at what it put there
            return Placement::New;
        }
        if (there->kind() == EntryKind::Directory) throw HostError(FailureKind::IsADirectory, made.shownName());
        RefuseSpecialTarget(made.target(), made.shownName());
        const Judgement judged = judge(*there);
        if (judged.verdict == Verdict::Keep) throw RunRefused(judged.refusal);
        if (judged.verdict == Verdict::Same) return Placement::Same;
        if (!there->Writable()) throw HostError(FailureKind::AccessDenied, made.shownName());
        if (Exchange(made, *there)) return Placement::Replaced;
    }
    throw HostError(FailureKind::Other, made.shownName() + " kept changing while it was put in place");
}

}  // namespace

Placement Place(NewFile& made, const Judge& judge, bool force) {
    // Nothing names the file before its bytes are durable: after a crash a
    // name holds the old file or the whole new one.
    made.AwaitDurable();
    const Placement placement = force ? PlaceForced(made) : PlaceJudged(made, judge);
    if (placement == Placement::Same) {
        made.Dropped();
    } else {
        made.Placed();
        NotePlaced(made.target().handle);
    }
    return placement;
}

void SyncPlacedDirectories() {
    std::vector<std::shared_ptr<const DirectoryHandle>> placed;
    {
        const std::lock_guard lock(g_placedMutex);
        placed.swap(g_placed);
        g_placedSet.clear();
    }
    for (const auto& directory : placed) {
        const int readable = Injected(Operation::OpenDirectory) ? -1 : directory->OpenForReading();
        if (readable < 0) continue;
        if (!Injected(Operation::SyncDirectory)) fsync(readable);
        close(readable);
    }
}

}  // namespace host
