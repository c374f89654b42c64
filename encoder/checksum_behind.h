#pragma once
// The checksum a trailer holds, made on a thread of its own while the
// survey and the packing pass read the same input in slices on the others.
//
// The checksum has no seams: one thread reads the whole input in order. Run
// as one piece of the survey it held the packing pass back until it was
// done, and at all cores one thread hashes the input more slowly than the
// rest count it (68 MB of text: about 13 ms against 5), so a large file's
// trailer cost it a sixth of its time. Behind both passes it has their whole
// time, which is longer than its own.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>

#include "encoder/read_at.h"
#include "encoder/slices.h"
#include "host/thread_pool.h"

namespace vlz {

class ChecksumBehind {
public:
    // Starts reading the `length` bytes `read` gives, on a thread of the
    // pool; where the pool lends none, Value reads them instead.
    ChecksumBehind(ReadAt read, std::uint64_t length);
    // Stops a read still under way (the run failed) and waits for its end.
    ~ChecksumBehind();
    ChecksumBehind(const ChecksumBehind&) = delete;
    ChecksumBehind& operator=(const ChecksumBehind&) = delete;

    // The checksum, once every byte is read. An input that read short calls
    // `changed` (which throws); a failed read is thrown as it was.
    std::uint64_t Value(const OnChanged& changed);

    void operator()(unsigned index);  // the thread's work

private:
    void ReadAll();

    const ReadAt read_;
    const std::uint64_t length_;
    std::atomic<bool> stop_{false};
    std::uint64_t value_ = 0;
    bool short_ = false;
    std::exception_ptr failure_;
    std::unique_ptr<host::Crew> crew_;  // last: it ends first, while the rest is still there
};

}  // namespace vlz
