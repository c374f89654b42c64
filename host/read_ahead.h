#pragma once
// A stream read ahead into memory while it is worked on, and read from
// there by position, by several threads side by side (the decoder's helpers
// decoding a pipe's payload in stretches as it arrives).
//
// A thread of the pool reads the stream chunk after chunk, as fast as it
// comes, into a ring of chunks; readers wait for the bytes they want. The
// ring is bounded: a chunk is used again once every byte of it is passed
// (no reader reads below the place passed), so memory stays at the ring's
// whatever the stream's length, and the reading thread waits for room while
// the ring is full. What was read but not used goes back to the stream at
// the end, for whoever reads it next.
//
// The stream's length shows only at its end, and a reader may ask for
// bytes past the end of what it needs (a stretch read with its margin,
// where the payload ends): those may never come, so a reader waits in one
// of three ways:
//  - Whole: every byte asked for, fewer only at the stream's end;
//  - Some: at least one byte, fewer than asked for where no more are there
//    yet; 0 only at the stream's end (a reader going through in order);
//  - UntilEnough: every byte asked for, but fewer once Enough() was said
//    (the decoding needs no more of the stretches read ahead).
// A failed read of the stream is rethrown to every reader that asks for
// bytes past the place it failed at.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <vector>

#include "host/input_stream.h"
#include "host/thread_pool.h"

namespace host {

class ReadAhead {
public:
    // How often the reading thread, waiting for the stream to say
    // anything, looks whether it is still wanted: the most an end of the
    // reading waits for it.
    static constexpr std::chrono::milliseconds kLookEvery{10};
    // What one read of the stream may take, and what a chunk of the ring
    // holds: as much as an enlarged pipe holds, so that a fast writer is
    // seldom held up.
    static constexpr std::size_t kChunkBytes = 1024 * 1024;
    // The kernel copies a pipe's bytes out fastest page onto page: a
    // writer's pages hold the stream from page boundaries on, so each byte
    // lands at its place in the stream within a page (its offset from the
    // stream's start, modulo a page), and each read ends at a page boundary
    // (half again as fast as 16 bytes off, measured).
    static constexpr std::size_t kPageBytes = 4096;
    static_assert(kChunkBytes % kPageBytes == 0, "a chunk is whole pages");

    enum class Wait { Whole, Some, UntilEnough };

    // Reads `stream` ahead from where it stands, up to its end or its
    // bound. `reach` is the most bytes a waiting reader may want past the
    // place passed, so that the ring always has room for them; the ring
    // holds that, rounded up to whole chunks, and a chunk more to read into
    // ahead. With `thread`, a thread of the pool reads; without one (or
    // where the pool has none), readers read the stream themselves, one at a
    // time, when they find their bytes missing.
    ReadAhead(InputStream& stream, std::size_t reach, bool thread = true);
    // Ends the reading (GiveBackFrom does that first where it is said).
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Fills `buffer` from byte `offset` of the stream (counted from where it
    // stood at the start) on, waiting as `wait` says; gives how many bytes it
    // read. `offset` is never below the place passed.
    std::size_t Read(std::uint64_t offset, std::span<std::byte> buffer, Wait wait);

    // No reader reads below `offset` from now on: the chunks below it take
    // new bytes.
    void Pass(std::uint64_t offset);

    // Every UntilEnough read, waiting or to come, takes what is there.
    void Enough();

    // Ends the reading and gives the bytes read from `offset` on back to
    // the stream, to be read next: from the place passed where `offset` is
    // below it (those below are gone), which it gives. A read of the stream
    // that failed meanwhile, past the bytes used, is rethrown then: the
    // stream is not whole after them.
    std::uint64_t GiveBackFrom(std::uint64_t offset);

    std::size_t RingBytes() const { return ring_.size() * kChunkBytes; }

private:
    // A reader waiting for bytes: woken alone once they are there, since
    // waking every waiting helper at each read of the stream cost the
    // reading thread a fifth of its time. Kept for the ReadAhead's life and
    // used again, so that a late wake-up meets a waiter that rechecks.
    struct Waiter {
        std::condition_variable wake;
        std::uint64_t end = 0;  // wanted: the bytes up to here (one for Some)
        bool untilEnough = false;
        bool busy = false;
        bool woken = false;  // told already, not yet back
    };

    static void Fetch(void* self, unsigned);
    void FetchOnce(std::unique_lock<std::mutex>& lock);
    bool HasRoom() const;
    bool Satisfied(std::uint64_t end, bool untilEnough) const;
    void WakeWaiters(std::unique_lock<std::mutex>& lock);
    void Stop();
    void CopyOut(std::uint64_t offset, std::span<std::byte> buffer) const;

    InputStream& stream_;
    struct FreeAligned {
        void operator()(std::byte* chunk) const { ::operator delete[](chunk, std::align_val_t{kPageBytes}); }
    };
    using Chunk = std::unique_ptr<std::byte[], FreeAligned>;
    std::vector<Chunk> ring_;  // chunk c lives in ring_[c % size], made at its first use
    // Where offset 0 lies in the ring: the stream's place within a page at
    // the start. Offset o is byte o + skew_ of the ring's endless run.
    std::size_t skew_ = 0;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Waiter>> waiters_;
    // The reading thread: a chunk came free, or stop; where no thread reads,
    // the readers waiting for the one reading for them.
    std::condition_variable room_;
    std::uint64_t filled_ = 0;  // bytes read from the stream
    std::uint64_t passed_ = 0;
    bool ended_ = false;  // the stream (or its bound) ended, or its read failed
    std::exception_ptr failure_;
    bool enough_ = false;
    bool stop_ = false;
    bool fetching_ = false;  // a reader reads the stream itself, where no thread does

    // The reading thread, last: it goes first.
    std::unique_ptr<Crew> crew_;
};

}  // namespace host
