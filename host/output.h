#pragma once
// Where a program's result goes: a file put in place when complete, standard
// output, or nowhere at all (a check that only decodes). The drivers write
// through this and choose the kind once, at the start of the writing.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace host {

struct FileState;

class Output {
public:
    virtual ~Output() = default;
    virtual void Write(std::span<const std::byte> bytes) = 0;
    virtual std::uint64_t Written() const = 0;
    // The result is complete: make it last, as private and as old as
    // `source`, the file it was made from, open as `sourceFd` where it is a
    // file (for its access control list), where the kind of output keeps
    // such things. Nothing written before counts as done until this has
    // returned.
    virtual void Commit(const FileState& source, int sourceFd = -1) = 0;
};

// Writes all of `bytes` to `fd`, again after an interruption; a failure, or
// a file system that takes nothing more, is a HostError naming `shownName`.
void WriteAll(int fd, std::span<const std::byte> bytes, const std::string& shownName);

// Standard output, as it is: a pipe, a file or a device. Every byte goes out
// by the time Write returns, since a pipe cannot take anything back; a
// failed write is a HostError like any file's.
class StandardOutput final : public Output {
public:
    void Write(std::span<const std::byte> bytes) override;
    std::uint64_t Written() const override { return written_; }
    void Commit(const FileState&, int = -1) override {}

private:
    std::uint64_t written_ = 0;
};

// Counts the bytes and keeps none.
class DiscardedOutput final : public Output {
public:
    void Write(std::span<const std::byte> bytes) override { written_ += bytes.size(); }
    std::uint64_t Written() const override { return written_; }
    void Commit(const FileState&, int = -1) override {}

private:
    std::uint64_t written_ = 0;
};

// Whether standard output is a terminal, where container bytes or restored
// bytes must never go: they could drive it.
bool StandardOutputIsTerminal();

}  // namespace host
