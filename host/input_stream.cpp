#include "host/input_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "host/failure.h"
#include "host/fault_injection.h"
#include "host/output.h"

namespace host {
namespace {

// What one read of the descriptor may take: as much as a pipe holds when it
// was enlarged, so a fast writer needs few wake-ups.
constexpr std::size_t kReadBytes = 512 * 1024;

}  // namespace

InputStream::InputStream(int fd, std::string shownName)
    : fd_(fd), shownName_(std::move(shownName)), buffer_(kGiveBackBytes + kReadBytes) {}

std::size_t InputStream::ReadDescriptor(std::span<std::byte> into) {
    for (;;) {
        const ssize_t got = fault::Injected(fault::Operation::Read) ? -1 : read(fd_, into.data(), into.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) ThrowSystemError(errno, shownName_);
    }
}

// Whether the stream has something to say within `most`: bytes, its end or
// a failure, which the read then gives.
bool InputStream::WaitForBytes(std::chrono::milliseconds most) {
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
        const int ready = poll(&p, 1, static_cast<int>(most.count()));
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) ThrowSystemError(errno, shownName_);
    }
}

bool InputStream::Fill(std::size_t want) {
    if (ended_) return false;
    // Room at the end; the bytes just delivered stay, for GiveBack.
    if (buffer_.size() - end_ < std::min(want, kReadBytes)) {
        const std::size_t keepFrom = begin_ > kGiveBackBytes ? begin_ - kGiveBackBytes : 0;
        std::memmove(buffer_.data(), buffer_.data() + keepFrom, end_ - keepFrom);
        begin_ -= keepFrom;
        end_ -= keepFrom;
    }
    // Never past the bound: what is held already counts toward it.
    const std::uint64_t allowed = limit_ > Held() ? limit_ - Held() : 0;
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - end_, allowed));
    if (room == 0) return false;
    const std::size_t got = ReadDescriptor(std::span(buffer_).subspan(end_, room));
    if (got == 0) {
        ended_ = true;
        return false;
    }
    end_ += got;
    return true;
}

std::size_t InputStream::Read(std::span<std::byte> buffer) {
    std::size_t done = 0;
    while (done < buffer.size() && limit_ > 0) {
        if (Held() == 0 && !Fill(buffer.size() - done)) break;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({Held(), buffer.size() - done, limit_}));
        std::memcpy(buffer.data() + done, buffer_.data() + begin_, n);
        begin_ += n;
        done += n;
        if (limit_ != UINT64_MAX) limit_ -= n;
    }
    taken_ += done;
    return done;
}

std::span<const std::byte> InputStream::Peek(std::size_t want) {
    want = std::min(want, kGiveBackBytes);
    while (Held() < want && Fill(want - Held())) {
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({Held(), want, limit_}));
    return std::span<const std::byte>(buffer_.data() + begin_, n);
}

void InputStream::LimitTo(std::uint64_t bytes) { limit_ = bytes; }

void InputStream::Unlimit() { limit_ = UINT64_MAX; }

void InputStream::GiveBack(std::size_t count) {
    assert(count <= begin_ && count <= kGiveBackBytes);
    begin_ -= count;
    taken_ -= count;
    if (limit_ != UINT64_MAX) limit_ += count;
}

std::optional<std::size_t> InputStream::ReadSome(std::span<std::byte> buffer, std::chrono::milliseconds most) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit_));
    if (want == 0) return 0;
    std::size_t got = 0;
    if (Held() > 0) {
        got = std::min(Held(), want);
        std::memcpy(buffer.data(), buffer_.data() + begin_, got);
        begin_ += got;
    } else {
        if (ended_) return 0;
        if (!WaitForBytes(most)) return std::nullopt;
        got = ReadDescriptor(buffer.first(want));
        if (got == 0) {
            ended_ = true;
            return 0;
        }
    }
    if (limit_ != UINT64_MAX) limit_ -= got;
    taken_ += got;
    return got;
}

void InputStream::PutBack(std::span<const std::byte> bytes) {
    if (bytes.empty()) return;
    if (bytes.size() <= begin_) {
        begin_ -= bytes.size();
    } else {
        // More than the room before what is held: a buffer of them and what
        // is held, with the usual room to read into after them.
        std::vector<std::byte> joined(bytes.size() + Held() + kReadBytes);
        std::memcpy(joined.data() + bytes.size(), buffer_.data() + begin_, Held());
        end_ = bytes.size() + Held();
        begin_ = 0;
        buffer_ = std::move(joined);
    }
    std::memcpy(buffer_.data() + begin_, bytes.data(), bytes.size());
    taken_ -= std::min<std::uint64_t>(taken_, bytes.size());
    if (limit_ != UINT64_MAX) limit_ += bytes.size();
}

std::uint64_t InputStream::CopyTo(int fd, const std::string& shownTarget, const CopyProgress& moved) {
    std::uint64_t copied = 0;
    const auto take = [&](std::size_t n) {
        WriteAll(fd, std::span<const std::byte>(buffer_.data() + begin_, n), shownTarget);
        begin_ += n;
        copied += n;
        if (limit_ != UINT64_MAX) limit_ -= n;
        if (moved) moved(copied);
    };
    if (Held() > 0) take(static_cast<std::size_t>(std::min<std::uint64_t>(Held(), limit_)));
    // A pipe is moved by the kernel (splice), never through this buffer,
    // once what the buffer held is out.
    bool splicing = !fault::Injected(fault::Operation::Read);
    while (splicing && limit_ > 0 && !ended_) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(limit_, kReadBytes));
        const ssize_t spliced = splice(fd_, nullptr, fd, nullptr, want, SPLICE_F_MOVE | SPLICE_F_MORE);
        if (spliced > 0) {
            copied += static_cast<std::uint64_t>(spliced);
            if (limit_ != UINT64_MAX) limit_ -= static_cast<std::uint64_t>(spliced);
            if (moved) moved(copied);
            continue;
        }
        if (spliced == 0) {
            ended_ = true;
            break;
        }
        if (errno == EINTR) continue;
        // Not a pipe, or a file system that takes no splice: the plain copy
        // goes on from here (a failed splice moves nothing).
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) {
            splicing = false;
            break;
        }
        ThrowSystemError(errno, errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? shownTarget : shownName_);
    }
    while (limit_ > 0 && Fill(kReadBytes)) take(static_cast<std::size_t>(std::min<std::uint64_t>(Held(), limit_)));
    taken_ += copied;
    return copied;
}

}  // namespace host
