#pragma once
// Binary files on this system. Inputs are read through one open descriptor;
// outputs are written to a temporary file beside the target and renamed over
// it only when complete, so a target name never holds a partial file and an
// old file survives every failure.

#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// What an entry names, links followed: for telling a user why a name that is
// there cannot be read as a file. Missing also covers a link to nothing; an
// entry the system cannot look at reads as File, so the caller reports the
// failure it met instead.
enum class EntryKind { Missing, File, Directory, Fifo, Other };
EntryKind KindOfEntry(const NativeLocation& where);

// The entry a name a user typed reaches (letter case aside), when one is
// there and it is no directory: then the name is that file, whatever it
// holds. Nothing for a missing entry, a directory or an unusable name.
std::optional<NativeLocation> ExistingFileNamed(std::string_view typed);

// The size of the file an entry names, links followed; 0 when the system
// cannot tell.
std::uint64_t SizeOfEntry(const NativeLocation& where);

// Reads from `fd` until `buffer` is full or the input ends, again after an
// interruption: fewer bytes only at the end. A failure is a HostError naming
// `shownName`. For any descriptor, a pipe too.
std::size_t ReadFully(int fd, std::span<std::byte> buffer, const std::string& shownName);

class InputFile {
public:
    // Opens a regular file for reading, a link followed (opening what the
    // user named is the job); a directory, device or pipe is a failed open
    // (NotAFile). `shownName` (CP437) goes into failure reports.
    InputFile(const NativeLocation& where, std::string shownName);

    // Takes over `fd`, a regular file opened for reading (standard input, or
    // a spool of it); it is closed with this object.
    struct Adopted {};
    InputFile(Adopted, int fd, std::string shownName) : fd_(fd), shownName_(std::move(shownName)) {}
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    FileState State() const;  // asked of the file system, one call

    // The state to compare later looks with, to tell whether the file
    // changed after this call. A file system stamps a change with the
    // clock's current tick, so a write within the tick of the file's last
    // change would leave its times as they were: when that change is so
    // recent, this waits for the next tick (a few milliseconds at most)
    // before it returns. Every later write then moves the change time; a
    // write during the wait comes before anything is read, so it only
    // matters if it changes the size, which shows anyway.
    FileState StateToCompare() const;

    // Back to the first byte, for a second read through the same descriptor.
    void Rewind();

    // Reads up to buffer.size() bytes; fewer only at the end of the file.
    std::size_t Read(std::span<std::byte> buffer);

    // Reads up to buffer.size() bytes from `offset` on, without moving the
    // read position; fewer only at the end of the file. Safe to call from
    // several threads at once.
    std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) const;

private:
    int fd_ = -1;
    std::string shownName_;
};

class AtomicOutput : public Output {
public:
    // Starts a new file for `target` (a result of Locate), in the directory
    // the target's handle holds open, readable and writable by its owner
    // only while it is written. Where the file system can, the file has no
    // name at all until it is complete (O_TMPFILE), so not even a kill
    // leaves it behind; elsewhere it is a hidden name beside the target,
    // created exclusively. An existing target that is not a regular file,
    // is read-only or that this user may not write is refused
    // (AccessDenied); its mode never passes to the new file.
    AtomicOutput(const NativeLocation& target, std::string shownName);
    ~AtomicOutput();  // removes the temporary file unless committed
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    void Write(std::span<const std::byte> bytes) override;
    std::uint64_t Written() const override { return written_; }

    // Gives the file the permission bits, the group (and, for root, the
    // owner) and the modification time of `source` (the file it was made
    // from), makes it durable and puts it in place under the target name.
    // Where the group cannot be kept, the group's and others' bits are
    // cleared, so nobody reads the new file who could not read the source.
    void Commit(const FileState& source) override;

private:
    void Abandon() noexcept;
    void NameTemporaryFile();

    std::shared_ptr<const DirectoryHandle> directory_;
    std::string target_;      // the entry in that directory
    std::string targetPath_;  // for the fault plans only
    std::string temporary_;   // the temporary file's entry, once it has a name
    std::string shownName_;
    int fd_ = -1;
    int slot_ = -1;
    bool unnamed_ = false;  // an O_TMPFILE file, with no name yet
    std::uint64_t written_ = 0;
    bool committed_ = false;
};

}  // namespace host
