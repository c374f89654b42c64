#pragma once
// Binary files on this system. Inputs are read through one open descriptor;
// outputs are written to a temporary file beside the target and renamed over
// it only when complete, so a target name never holds a partial file and an
// old file survives every failure.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/path.h"

namespace host {

// Which file a path names, links followed. IdentityOf gives nothing when no
// file is there and throws when the system cannot tell (a failed stat other
// than a missing entry), so a caller never takes "unknown" for "another file".
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const std::string& nativePath);

class InputFile {
public:
    // Opens a regular file for reading; a directory, device or pipe is a
    // failed open (NotAFile). `shownName` (CP437) goes into failure reports.
    InputFile(const std::string& nativePath, std::string shownName);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::uint64_t Length() const;  // the current size, asked of the file system
    FileIdentity Identity() const;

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

class AtomicOutput {
public:
    // Starts a new file for `target` (a result of Locate). An existing target
    // that is not a regular file, or is read-only, is refused (AccessDenied);
    // it keeps its mode when replaced.
    AtomicOutput(const NativeLocation& target, std::string shownName);
    ~AtomicOutput();  // removes the temporary file unless committed
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    void Write(std::span<const std::byte> bytes);
    std::uint64_t Written() const { return written_; }

    // Makes the file durable and puts it in place under the target name.
    void Commit();

private:
    void Abandon() noexcept;

    std::string targetPath_;
    std::string directory_;
    std::string tempPath_;
    std::string shownName_;
    int fd_ = -1;
    int slot_ = -1;
    std::uint64_t written_ = 0;
    bool committed_ = false;
};

}  // namespace host
