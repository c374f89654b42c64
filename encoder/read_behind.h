#pragma once
// An input read once more in order, on a thread of its own, behind the rest
// of the run. Two readings take this road:
//
// - The trailer's checksum, beside the survey and the packing pass, which
//   read the same input in slices on the other threads. The checksum has no
//   seams: one thread reads the whole input in order. Run as one piece of
//   the survey it held the packing pass back until it was done, and at all
//   cores one thread hashes the input more slowly than the rest count it
//   (68 MB of text: about 13 ms against 5), so a large file's trailer cost
//   it a sixth of its time. Behind both passes it has their whole time,
//   which is longer than its own.
// - The survey of a pipe, while the pipe is still being copied aside. The
//   encoder must count every byte before it packs the first, so from a pipe
//   it copies the input into a spool and reads that twice. Counted after
//   the copy, the survey added its whole time to the pipe's (68 MB of text:
//   about 10 ms after the 45 the pipe itself takes); one helper counting the
//   spool's pages as they land keeps up with the pipe, and leaves only the
//   last piece to count once the pipe ends.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "encoder/read_at.h"
#include "encoder/slices.h"
#include "host/thread_pool.h"

namespace vlz {

class ReadBehind {
public:
    // What is done with each piece read, in order.
    using Use = std::function<void(std::span<const std::byte> piece)>;

    // Starts reading what `read` gives, as far as it is said to be there,
    // on a thread of the pool; where the pool lends none, Finish reads it
    // instead. What `use` writes to outlives this object.
    ReadBehind(ReadAt read, Use use);
    // Stops a read still under way (the run failed) and waits for its end.
    ~ReadBehind();
    ReadBehind(const ReadBehind&) = delete;
    ReadBehind& operator=(const ReadBehind&) = delete;

    // The first `bytes` bytes are there to be read.
    void Grown(std::uint64_t bytes);

    // The input is complete at `length` bytes: returns once every byte is
    // used. An input that read short calls `changed` (which throws); a
    // failed read, or a failure of `use`, is thrown as it was.
    void Finish(std::uint64_t length, const OnChanged& changed);

    void operator()(unsigned index);  // the thread's work

private:
    void ReadAll();

    const ReadAt read_;
    const Use use_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable grown_;
    // Under the mutex: what may be read, and whether that is all of it.
    std::uint64_t ready_ = 0;
    bool complete_ = false;
    // The thread's own until it has left the body.
    bool short_ = false;
    std::exception_ptr failure_;
    std::unique_ptr<host::Crew> crew_;  // last: it ends first, while the rest is still there
};

}  // namespace vlz
