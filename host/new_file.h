#pragma once
// A file being made: written to a temporary file in the directory of its
// target, private to its owner while it is written, made durable once
// complete, and only then put under the target's name by the destination
// rules (host/destination.h). So a target name never holds a partial file,
// and whatever was there survives every failure.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/output.h"
#include "host/path.h"

namespace host {

struct FileState;
struct SharedSync;
class DurabilityWait;

class NewFile final : public Output {
public:
    // Starts a new file for `target` (an exact location), in the directory
    // the target's handle holds open, readable and writable by its owner
    // only. Where the file system can, the file has no name at all until it
    // is placed (O_TMPFILE), so not even a kill leaves it behind; elsewhere
    // it is a hidden name beside the target, created exclusively. The file
    // is opened for reading too, so that its bytes can be compared with a
    // file already there. `shownName` goes into failure reports.
    NewFile(const NativeLocation& target, std::string shownName);
    ~NewFile();  // removes the temporary file unless it was placed
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Small writes (a header, a table, a payload's last byte) are gathered
    // and go out with the commit or once they fill kGathered: a small file
    // is written by one call. A failure to write them is reported there.
    void Write(std::span<const std::byte> bytes) override;
    std::uint64_t Written() const override { return written_; }
    static constexpr std::size_t kGathered = 64 * 1024;

    // Complete: gives the file the permission bits, the group (and, for
    // root, the owner), the access control list (from `sourceFd`, where the
    // source has one) and the modification time of `source` (the file it
    // was made from), and has it made durable (host/durability.h): now, or
    // with other files by a shared sync before it is named. Where the group
    // or the list cannot be kept, the group's and others' bits are cleared,
    // so nobody reads the new file who could not read the source. It is not
    // yet in place.
    void Commit(const FileState& source, int sourceFd = -1) override;

    // Returns once the complete file is durable, syncing it (and the files
    // waiting with it) where no sync has yet; a failed sync is a HostError
    // naming the file. Every placement step that names the file comes after.
    void AwaitDurable();

    const NativeLocation& target() const { return target_; }
    const std::string& shownName() const { return shownName_; }

    // Reads the complete file by position, for a comparison.
    std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> buffer) const;

    // The placement's steps (host/destination.cpp). LinkAsTarget gives the
    // file the target's name where no entry of that name is, and is false
    // when one is (another process may have made it meanwhile). HiddenName
    // gives it a hidden temporary name beside the target, for an exchange,
    // and names that entry. Placed says the file is in place, so nothing of
    // it is removed any more; Dropped says it is not wanted (the target
    // already holds its bytes).
    bool LinkAsTarget();
    // Another name in the same directory, shown as `shownName`: the file
    // turned out to belong under it.
    void Retarget(const NativeLocation& target, std::string shownName);
    const std::string& HiddenName();
    // The hidden name holds another file now (an exchange that could not be
    // undone): it is never removed, neither at the end nor by a stop signal.
    void GiveUpHiddenName();
    void Placed();
    void Dropped();

private:
    void Abandon() noexcept;
    void WriteGathered() const;

    NativeLocation target_;
    std::string targetPath_;  // for the fault plans only
    std::string temporary_;   // the hidden name, once the file has one
    std::string shownName_;
    int fd_ = -1;
    int slot_ = -1;         // the hidden name's hold for the signal handler
    bool unnamed_ = false;  // an O_TMPFILE file, with no name yet
    bool placed_ = false;
    std::uint64_t written_ = 0;
    mutable std::vector<std::byte> gathered_;  // written by the next WriteGathered
    SharedSync* shared_ = nullptr;             // the sync this file's file system shares, if any
    std::uint64_t failedSyncsAtStart_ = 0;     // its failed shared syncs before this file was begun
    std::unique_ptr<DurabilityWait> durable_;  // from the commit until the file is durable
};

}  // namespace host
