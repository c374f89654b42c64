#pragma once
// Where a new file goes, and what may happen to a file already there: the
// one rule both programs put their results in place by.
//
// A new file is linked under its target name only where no entry of that
// name is; that link fails when one appeared meanwhile, so two processes
// never both take a free name. A file already there is looked at (never
// through a link, never a device or FIFO opened) and judged by the program:
// kept (the run is refused with the program's line), left as it is because
// it already holds the new bytes, or replaced. A replacement is an atomic
// exchange of the two names, after which the file taken out is compared
// with the one judged: when another process put something else there
// between the look and the exchange, the exchange is undone and the new
// occupant is judged in turn. So a check and the step it guards are one
// step as other processes see them. With force, anything but a directory
// is replaced.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "host/file.h"
#include "host/new_file.h"

namespace host {

// What is under a target name, as one look found it.
class Occupant {
public:
    EntryKind kind() const { return kind_; }
    bool IsLink() const { return link_; }
    // A regular file this user may read: its bytes can be looked at.
    bool Readable() const { return fd_ >= 0; }
    // Why a regular file could not be opened for a look ("access denied").
    const std::string& WhyUnreadable() const { return whyUnreadable_; }
    // A regular file whose mode lets someone write it and that this user
    // may write: replacing a read-only file takes force.
    bool Writable() const { return writable_; }
    const FileState& state() const { return state_; }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) const;

    Occupant(Occupant&& other) noexcept;
    Occupant& operator=(Occupant&&) = delete;
    ~Occupant();

private:
    friend std::optional<Occupant> LookAt(const NativeLocation& target);
    Occupant() = default;
    EntryKind kind_ = EntryKind::Missing;
    bool link_ = false;
    bool writable_ = false;
    FileState state_;
    int fd_ = -1;
    std::string shownName_;
    std::string whyUnreadable_;
};

// What is under `target`'s name now; nothing when no entry is there.
std::optional<Occupant> LookAt(const NativeLocation& target);

enum class Verdict {
    Replace,  // the new file takes its place
    Same,     // it already holds the new file's bytes: nothing to do
    Keep,     // it stays, and the run is refused
};
struct Judgement {
    Verdict verdict = Verdict::Keep;
    std::string refusal;  // the run's line when kept
};
using Judge = std::function<Judgement(const Occupant& there)>;

enum class Placement {
    New,       // linked where nothing was
    Replaced,  // exchanged for what was there, which is gone
    Same,      // what was there holds the same bytes, and stays
};

// Puts the complete `made` in place under its target name, as `judge`
// allows for whatever is there at that moment; with `force` anything but a
// directory is replaced without asking. A refusal is a RunRefused with the
// judge's line. A directory at the name (IsADirectory), and without force a
// read-only file (AccessDenied), is a failure to make the file there, as
// creating a file over one is. The file is durable before anything names it (a sync
// that fails is the file's failure); the directory is made durable later,
// once for many files (SyncPlacedDirectories). A free name costs one call:
// the link, which fails where the name is taken; only then is what holds it
// looked at.
Placement Place(NewFile& made, const Judge& judge, bool force);

// A device, FIFO or socket under the target's name, or a link to one or to
// a file this process has open as standard input, output or error
// (/dev/stdout), is never replaced, not even with force: `-o /dev/null`
// must not put a file where every process writes. The refusal is a
// RunRefused that says -c writes into it. Looks only (stats, nothing
// opened). Place is held to this itself; a program asks here too before it
// makes its new file, so that it refuses before the work.
void RefuseSpecialTarget(const NativeLocation& target, const std::string& shownName);

// True when the two hold the same bytes: the occupant is a regular file
// this user may read, of the new file's length, and every byte matches.
bool HoldsTheSameBytes(const Occupant& there, const NewFile& made);

// Syncs every directory a file was placed in since the last call, each
// once, so that the new names last. A failure here cannot undo a complete
// file, so it is not reported.
void SyncPlacedDirectories();

}  // namespace host
