#pragma once
// Binary files on this system: what an entry is, and inputs, read through
// one open descriptor. New files are host/new_file.h.

#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/output.h"
#include "host/path.h"

namespace host {

// Which file an entry names, links followed. IdentityOf gives nothing when no
// file is there and throws when the system cannot tell (a failed stat other
// than a missing entry), so a caller never takes "unknown" for "another file".
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const NativeLocation& where);

// The file standard output is, when it is one with an identity at all (a
// file, a pipe, a device): for refusing to write a result onto its own
// source.
std::optional<FileIdentity> StandardOutputIdentity();

// The bytes this user may still write on the file system of `where`'s
// directory; nothing when the system cannot tell.
std::optional<std::uint64_t> FreeBytesBeside(const NativeLocation& where);

// What one look at an open file tells: which file it is, how long, when its
// content and its inode last changed (to the nanosecond), and its mode.
struct FileState {
    FileIdentity identity;
    std::uint64_t size = 0;
    timespec modified{};
    timespec changed{};
    unsigned permissions = 0;  // the permission bits only: no set-id or sticky bit
    uid_t owner = 0;
    gid_t group = 0;

    // True when nothing about the file moved between the two looks: the same
    // file, size and times. A write in place, of any size, changes the times.
    bool SameVersionAs(const FileState& other) const;
};

// The state a file made from a stream takes: readable and writable as the
// umask allows, owned by this user, and new.
FileState NewFileState();

// The state a file -o names takes from its source: the user's own (never
// another's, root's neither), with the source's group where it can be kept
// and its bits as the umask allows them, and as old as the source.
FileState OwnFileState(const FileState& source);

// What an entry names, links followed: for telling a user why a name that is
// there cannot be read as a file. Missing also covers a link to nothing; an
// entry the system cannot look at reads as File, so the caller reports the
// failure it met instead.
enum class EntryKind { Missing, File, Directory, Fifo, Other };
EntryKind KindOfEntry(const NativeLocation& where);

// The file an argument names, as the user typed it (UTF-8, or any bytes):
// the entry spelled exactly so, where one is there; else the entry a PC
// would have read it as (letter case aside, a backslash separating
// directories). Anything but a directory counts: then the argument is that
// file, whatever it holds. Nothing for a missing entry, a directory or an
// unusable name.
std::optional<NativeLocation> FindNamedFile(std::string_view argument);

// The size of the file an entry names, links followed (as its lookup saw it,
// where that was no link); 0 when the system cannot tell.
std::uint64_t SizeOfEntry(const NativeLocation& where);

// Reads from `offset` of the file open as `fd` until `buffer` is full or the
// file ends, again after an interruption: fewer bytes only at the end. By
// positional reads, which leave its offset where it was. A failure is a
// HostError naming `shownName`.
std::size_t ReadFullyAt(int fd, std::uint64_t offset, std::span<std::byte> buffer, const std::string& shownName);

class InputFile {
public:
    // Opens a regular file for reading. The entry is looked at first, and
    // only a regular file is opened, so no device or FIFO is ever opened by
    // accident (a terminal allocated, a tape rewound, a reader that blocks);
    // anything else is a failed open (NotAFile). A symbolic link is followed
    // only where `followLink` says so (-f), and is a failed open otherwise
    // (SymbolicLink): another user's link must not lead the run to a file
    // of the user's own. `shownName` goes into failure reports. Where the
    // lookup that found `where` looked at it already, that look is the one;
    // should the file opened not be the one it saw, the entry is looked at
    // again. A file of the user's own is read without moving its access
    // time, which on a disk would cost a write of its inode.
    InputFile(const NativeLocation& where, std::string shownName, bool followLink = false);

    // Takes over `fd`, a regular file opened for reading (standard input, or
    // a spool of it); it is closed with this object. Its bytes are those
    // from `base` on: standard input is read from where it stands. A spool
    // is the run's own, which LetGo may empty.
    struct Adopted {
        bool spool = false;
    };
    InputFile(Adopted adopted, int fd, std::string shownName, std::uint64_t base = 0)
        : fd_(fd), base_(base), shownName_(std::move(shownName)), spool_(adopted.spool) {}
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The file's state, asked of the file system (one call), or, where
    // nothing was read since the last look, that look: the bytes read so far
    // are of the version it saw, whatever happens to the file since. Not to
    // be called while another thread reads.
    FileState State() const;

    // The state to compare later looks with, to tell whether the file
    // changed after this call. A file system stamps a change with the
    // clock's current tick, so a write within the tick of the file's last
    // change would leave its times as they were: when that change is so
    // recent, this waits for the next tick (a few milliseconds at most)
    // before it returns. Every later write then moves the change time; a
    // write during the wait comes before anything is read, so it only
    // matters if it changes the size, which shows anyway.
    FileState StateToCompare() const;

    // The file's bytes that are this input's: from the base on.
    std::uint64_t Length(const FileState& state) const { return state.size > base_ ? state.size - base_ : 0; }

    // Back to the first byte, for a second read through the same descriptor.
    void Rewind();

    // Leaves the descriptor's offset `bytes` past the base: where a reader
    // after this one goes on (standard input shared with the caller).
    void LeaveAt(std::uint64_t bytes);

    // Reads up to buffer.size() bytes; fewer only at the end of the file, as
    // the last look found it: a read that reaches that end asks no more (a
    // file grown since shows in the next look).
    std::size_t Read(std::span<std::byte> buffer);

    // Reads up to buffer.size() bytes from `offset` (past the base) on,
    // without moving the read position; fewer only at the end of the file.
    // Safe to call from several threads at once. A small file (up to
    // kReadWholeUpTo) is read whole by the first call, as long as the last
    // look found it, and every later call is served from those bytes: a
    // container's header, table, payload and end are one read. (A file
    // that grew or shrank since shows in the look every reader makes after
    // its last read.)
    std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) const;
    static constexpr std::uint64_t kReadWholeUpTo = 64 * 1024;

    // The `length` bytes from `offset` on are read for the last time: in a
    // spool their room goes back to the file system now, from several
    // threads at once, rather than all of it when the spool is closed (68
    // MB: about 3.5 ms at the end of a run). It leaves the length as it was
    // and moves the times, so a spool that lets go is checked by its length
    // alone. Anything but a spool is left as it is, and so is a spool where
    // the file system cannot do this.
    void LetGo(std::uint64_t offset, std::uint64_t length) const;
    bool IsSpool() const { return spool_; }

    int fd() const { return fd_; }

private:
    void Open(const NativeLocation& where, bool followLink, const EntryLook* looked);
    void ReadWhole() const;

    int fd_ = -1;
    std::uint64_t base_ = 0;
    std::string shownName_;
    // The last look, and whether anything was read since.
    mutable std::optional<FileState> state_;
    mutable std::atomic<bool> readSince_{false};
    std::uint64_t position_ = 0;  // past the base, for Read
    bool spool_ = false;
    // A small file's bytes, read once, where ReadAt read it whole.
    mutable std::atomic<bool> wholeAsked_{false};  // whether the file was looked at for this
    mutable std::mutex wholeMutex_;
    mutable std::vector<std::byte> whole_;
    mutable bool haveWhole_ = false;
};

}  // namespace host
