#pragma once
// The checksum of bytes that are written as they are checksummed: the
// checksum is made on a thread of its own while the caller writes the same
// bytes, so a large restored file costs its writer no time for it (about
// 4 ms of 47 for 68 MB at all cores, the writer being the one thread every
// byte passes).
//
// The bytes need live only for the call that adds them: the call returns
// once both the write and the checksum are done. Pieces below kBesideFrom,
// and every piece where the pool lends no thread, are checksummed by the
// caller after its write: handing a piece over costs a wake-up, a few
// microseconds, which a small piece does not win back.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "host/checksum.h"
#include "host/thread_pool.h"

namespace host {

class ChecksumBeside {
public:
    ChecksumBeside() = default;
    ~ChecksumBeside();
    ChecksumBeside(const ChecksumBeside&) = delete;
    ChecksumBeside& operator=(const ChecksumBeside&) = delete;

    // 256 KiB take the checksum about 17 us, a hand-over a few.
    static constexpr std::size_t kBesideFrom = 256 * 1024;

    // Whether a thread may be asked for: only where the run uses helpers,
    // so that a run told to use one thread uses one. Off at first.
    void AllowThread(bool allowed) { allowed_ = allowed; }

    // Runs `write` and adds `bytes` to the checksum, side by side where they
    // are large enough. A failure of `write` is thrown once the checksum has
    // let go of the bytes.
    void WriteAndAdd(std::span<const std::byte> bytes, const std::function<void()>& write);
    // Adds bytes on the calling thread.
    void Add(std::span<const std::byte> bytes) { sum_.Add(bytes); }
    void Reset() { sum_.Reset(); }
    std::uint64_t Value() const { return sum_.Value(); }

    void operator()(unsigned index);  // the thread's loop

private:
    ContentChecksum sum_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::span<const std::byte> piece_;  // under mutex_: handed over, not yet added
    bool busy_ = false;                 // under mutex_: piece_ is being added
    bool stop_ = false;                 // under mutex_
    bool allowed_ = false;              // the owner's: a thread may be asked for
    bool started_ = false;              // the owner's: a thread was asked for
    std::unique_ptr<Crew> crew_;        // last: it ends first, while the rest is still there
};

}  // namespace host
