#pragma once
// The survey of a pipe, made while the pipe is still being copied aside.
//
// The encoder must count every byte before it packs the first, so from a
// pipe it copies the input into a spool and reads that twice. Counted after
// the copy, the survey added its whole time to the pipe's (68 MB of text:
// about 10 ms after the 50 the pipe itself takes); one helper counting the
// spool's pages as they land keeps up with the pipe, and leaves only the
// last piece to count once the pipe ends. The trailer's checksum, where
// the run writes one, is made on the same pass.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

#include "encoder/read_at.h"
#include "encoder/slices.h"
#include "encoder/survey.h"
#include "host/thread_pool.h"

namespace vlz {

class CountBehind {
public:
    // Starts counting the bytes `read` gives as they are said to be there,
    // on a thread of the pool; where the pool lends none, Finish counts
    // them instead. `checksum` says whether to make the trailer's checksum.
    CountBehind(ReadAt read, bool checksum);
    // Stops a count still under way (the run failed) and waits for its end.
    ~CountBehind();
    CountBehind(const CountBehind&) = delete;
    CountBehind& operator=(const CountBehind&) = delete;

    // The first `bytes` bytes are there to be read.
    void Grown(std::uint64_t bytes);

    // The input is complete at `length` bytes: the counts once every byte
    // is counted. An input that read short calls `changed` (which throws);
    // a failed read is thrown as it was.
    struct Survey {
        SymbolCounts counts{};
        std::uint64_t checksum = 0;
    };
    Survey Finish(std::uint64_t length, const OnChanged& changed);

    void operator()(unsigned index);  // the thread's work

private:
    void CountAll();

    const ReadAt read_;
    const bool checksum_;
    std::mutex mutex_;
    std::condition_variable grown_;
    // Under the mutex: what may be read, and whether that is all of it.
    std::uint64_t ready_ = 0;
    bool complete_ = false;
    bool stop_ = false;
    // The thread's own until it has left the body.
    Survey survey_;
    bool short_ = false;
    std::exception_ptr failure_;
    std::unique_ptr<host::Crew> crew_;  // last: it ends first, while the rest is still there
};

}  // namespace vlz
