/*
 * Hashes one input in order on a borrowed thread, or inside Value where none is lent, and leaves
 * the sum, a short read or an exception in members that Value turns into its answer.
 */
#include "encoder/checksum_behind.h"

#include <algorithm>
#include <vector>

#include "host/checksum.h"

namespace vlz {

ChecksumBehind::ChecksumBehind(ReadAt read, std::uint64_t length) : read_(std::move(read)), length_(length) {
    crew_ = std::make_unique<host::Crew>(1, *this);
    if (crew_->Size() == 0) crew_.reset();
}

ChecksumBehind::~ChecksumBehind() {
    // Relaxed is enough, as the flag guards no other data.
    stop_.store(true, std::memory_order_relaxed);
    crew_.reset();
}

void ChecksumBehind::operator()(unsigned) {
    try {
        ReadAll();
    } catch (...) {
        // Kept so that Value can rethrow it on the calling thread.
        failure_ = std::current_exception();
    }
}

void ChecksumBehind::ReadAll() {
    host::ContentChecksum sum;
    std::vector<std::byte> slice(kSliceBytes);
    for (std::uint64_t at = 0; at < length_ && !stop_.load(std::memory_order_relaxed);) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kSliceBytes, length_ - at));
        const std::span<std::byte> bytes(slice.data(), want);
        if (read_(at, bytes) != want) {
            short_ = true;
            return;
        }
        sum.Add(bytes);
        at += want;
    }
    value_ = sum.Value();
}

std::uint64_t ChecksumBehind::Value(const OnChanged& changed) {
    // The results are plain members, so they are read only after the join.
    if (crew_)
        crew_->Join();
    else
        operator()(0);
    if (failure_) std::rethrow_exception(failure_);
    if (short_) changed();
    return value_;
}

}  // namespace vlz
