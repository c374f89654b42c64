/*
 * One reader takes the input in order, in pieces of at most kSliceBytes, while Grown moves the
 * limit it may read up to. Finish sets the last limit, joins the reader and only then looks at
 * failure_ and short_, which therefore need no lock.
 */
#include "encoder/read_behind.h"

#include <algorithm>
#include <vector>

namespace vlz {

ReadBehind::ReadBehind(ReadAt read, Use use) : read_(std::move(read)), use_(std::move(use)) {
    crew_ = std::make_unique<host::Crew>(1, *this);
    if (crew_->Size() == 0) crew_.reset();
}

ReadBehind::~ReadBehind() {
    {
        // Set under the mutex, or the reader could test its condition, miss the notify and sleep
        // on, leaving the join below waiting forever.
        const std::lock_guard lock(mutex_);
        stop_.store(true, std::memory_order_relaxed);
    }
    grown_.notify_one();
    crew_.reset();
}

void ReadBehind::Grown(std::uint64_t bytes) {
    {
        const std::lock_guard lock(mutex_);
        ready_ = bytes;
    }
    grown_.notify_one();
}

void ReadBehind::operator()(unsigned) {
    try {
        ReadAll();
    } catch (...) {
        failure_ = std::current_exception();
    }
}

void ReadBehind::ReadAll() {
    std::vector<std::byte> piece(kSliceBytes);
    std::uint64_t at = 0;
    for (;;) {
        std::uint64_t ready = 0;
        bool complete = false;
        {
            std::unique_lock lock(mutex_);
            grown_.wait(lock, [&] { return stop_.load(std::memory_order_relaxed) || complete_ || ready_ > at; });
            ready = ready_;
            complete = complete_;
        }
        // Works on the copied limit without the lock, so Grown never waits for a read.
        while (at < ready) {
            if (stop_.load(std::memory_order_relaxed)) return;
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kSliceBytes, ready - at));
            const std::span<std::byte> bytes(piece.data(), want);
            if (read_(at, bytes) != want) {
                short_ = true;
                return;
            }
            use_(bytes);
            at += want;
        }
        // What was ready when the input was complete is all of it.
        if (complete || stop_.load(std::memory_order_relaxed)) return;
    }
}

void ReadBehind::Finish(std::uint64_t length, const OnChanged& changed) {
    {
        const std::lock_guard lock(mutex_);
        ready_ = length;
        complete_ = true;
    }
    grown_.notify_one();
    // Without a crew the caller reads here; complete_ is already set, so the wait in ReadAll
    // returns at once.
    if (crew_)
        crew_->Join();
    else
        operator()(0);
    if (failure_) std::rethrow_exception(failure_);
    if (short_) changed();
}

}  // namespace vlz
