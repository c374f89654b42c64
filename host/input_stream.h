#pragma once
// Standard input read as it comes (a pipe, a socket, a terminal), for a
// reader that takes one container after another from it. Two promises:
//
// - Never read past a bound: the reader says how far the bytes it wants can
//   reach (a container's header bounds its payload), and no read of the
//   descriptor goes beyond that, so what follows (the next container, or
//   bytes of another program's) stays in the stream.
// - Bytes taken but not used can be given back: the decoder takes its
//   payload a chunk at a time and learns where the payload ended only once
//   it has decoded it; the rest is read again by whoever comes next.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host {

class InputStream {
public:
    // The most bytes GiveBack takes back from what Read delivered last: a
    // read-ahead of the decoder is at most one of its chunks.
    static constexpr std::size_t kGiveBackBytes = 512 * 1024;

    InputStream(int fd, std::string shownName);

    // Fills `buffer` with the next bytes, fewer only at the end of the
    // stream or of the bound.
    std::size_t Read(std::span<std::byte> buffer);

    // The next bytes without taking them: up to `want` (at most
    // kGiveBackBytes), fewer only at the end of the stream or of the bound.
    std::span<const std::byte> Peek(std::size_t want);

    // Read takes at most `bytes` more from here on (the bound); nothing
    // lifts it: the end of the stream.
    void LimitTo(std::uint64_t bytes);
    void Unlimit();

    // The last `count` bytes Read delivered are read again next. At most
    // kGiveBackBytes, and only bytes of the last reads (GivableBack).
    void GiveBack(std::size_t count);
    std::size_t GivableBack() const { return std::min(begin_, kGiveBackBytes); }

    // Up to buffer.size() of the next bytes, for a reader that holds them
    // itself (host/read_ahead.h): those held here first, else one read of
    // the descriptor straight into `buffer`, after waiting at most `most`
    // for the stream to have any. Gives nothing where none came in that
    // time, 0 at the end of the stream or of the bound. GiveBack cannot take
    // these bytes back: PutBack can.
    std::optional<std::size_t> ReadSome(std::span<std::byte> buffer, std::chrono::milliseconds most);

    // `bytes`, taken from this stream but not used, are the next to be read,
    // before whatever it still holds: a reader that read ahead past what it
    // used gives the rest back so, however much it is.
    void PutBack(std::span<const std::byte> bytes);

    // Reads the bytes still held (given back or read ahead) and then the
    // stream, up to the bound, into `fd` (a copy aside); gives how many.
    // `moved`, where not empty, hears after each piece how many bytes are in
    // `fd` so far, so that another thread may read them while the rest
    // comes in.
    using CopyProgress = std::function<void(std::uint64_t copied)>;
    std::uint64_t CopyTo(int fd, const std::string& shownTarget, const CopyProgress& moved);

    // The bytes Read and ReadSome delivered, less those given or put back:
    // where the stream stands, counted from where it stood at the start.
    std::uint64_t Taken() const { return taken_; }
    const std::string& shownName() const { return shownName_; }
    int fd() const { return fd_; }

private:
    std::size_t ReadDescriptor(std::span<std::byte> into);
    bool WaitForBytes(std::chrono::milliseconds most);
    std::size_t Held() const { return end_ - begin_; }
    bool Fill(std::size_t want);

    int fd_;
    std::string shownName_;
    std::vector<std::byte> buffer_;
    std::size_t begin_ = 0;             // the next byte to deliver
    std::size_t end_ = 0;               // the end of what was read
    std::uint64_t limit_ = UINT64_MAX;  // bytes Read may still deliver
    bool ended_ = false;
    std::uint64_t taken_ = 0;
};

}  // namespace host
