/*
 * Counts byte values on one borrowed thread while the input still grows. Grown raises the readable
 * limit under the mutex, the thread counts up to it without holding the lock, and Finish sets the
 * final length and waits before it reads the results.
 */
#include "encoder/count_behind.h"

#include <algorithm>
#include <vector>

#include "host/checksum.h"

namespace vlz {

CountBehind::CountBehind(ReadAt read, bool checksum) : read_(std::move(read)), checksum_(checksum) {
    // Made in the body, once every other member exists, because the thread works on this object.
    crew_ = std::make_unique<host::Crew>(1, *this);
    if (crew_->Size() == 0) crew_.reset();
}

CountBehind::~CountBehind() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    grown_.notify_one();
    crew_.reset();
}

void CountBehind::Grown(std::uint64_t bytes) {
    {
        const std::lock_guard lock(mutex_);
        // A total from the start, not an addition: 100, then 250, leaves 250 readable.
        ready_ = bytes;
    }
    grown_.notify_one();
}

void CountBehind::operator()(unsigned) {
    try {
        CountAll();
    } catch (...) {
        failure_ = std::current_exception();
    }
}

void CountBehind::CountAll() {
    host::ContentChecksum sum;
    std::vector<std::byte> piece(kSliceBytes);
    std::uint64_t at = 0;
    for (;;) {
        std::uint64_t ready = 0;
        bool complete = false;
        {
            std::unique_lock lock(mutex_);
            grown_.wait(lock, [&] { return stop_ || complete_ || ready_ > at; });
            if (stop_) return;
            // Both are copied under one lock, so a true `complete` always comes with the final
            // length.
            ready = ready_;
            complete = complete_;
        }
        while (at < ready) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kSliceBytes, ready - at));
            const std::span<std::byte> bytes(piece.data(), want);
            if (read_(at, bytes) != want) {
                // Only noted here; Finish calls `changed` on its caller's thread.
                short_ = true;
                return;
            }
            CountSymbols(bytes, survey_.counts);
            if (checksum_) sum.Add(bytes);
            at += want;
        }
        // What was ready when the input was complete is all of it.
        if (complete) break;
    }
    survey_.checksum = sum.Value();
}

CountBehind::Survey CountBehind::Finish(std::uint64_t length, const OnChanged& changed) {
    {
        const std::lock_guard lock(mutex_);
        ready_ = length;
        complete_ = true;
    }
    grown_.notify_one();
    // The results are read without the lock, so the thread must have ended; without one, the count
    // runs here and never waits, as complete_ is set.
    if (crew_)
        crew_->Join();
    else
        operator()(0);
    if (failure_) std::rethrow_exception(failure_);
    if (short_) changed();
    return survey_;
}

}  // namespace vlz
