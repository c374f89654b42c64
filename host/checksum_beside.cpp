/*
 * The caller and one lent thread take turns through busy_: WriteAndAdd sets it with piece_, the
 * loop adds the piece and clears it, and WriteAndAdd returns only then, so pieces enter sum_ in
 * call order.
 */
#include "host/checksum_beside.h"

namespace host {

ChecksumBeside::~ChecksumBeside() {
    {
        // Set under the mutex, or the loop could miss the wake-up between its test and its wait.
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    crew_.reset();
}

void ChecksumBeside::operator()(unsigned) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || busy_; });
        if (stop_) return;
        const std::span<const std::byte> piece = piece_;
        // Unlocked while summing; busy_ still keeps the caller waiting in done().
        lock.unlock();
        sum_.Add(piece);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

void ChecksumBeside::WriteAndAdd(std::span<const std::byte> bytes, const std::function<void()>& write) {
    if (bytes.size() >= kBesideFrom && allowed_ && !started_) {
        // The thread is lent for the rest of this checksum's life, asked for
        // only once a piece is large enough to need it.
        started_ = true;
        crew_ = std::make_unique<Crew>(1, *this);
        // With started_ left true, an empty crew is not asked for again.
        if (crew_->Size() == 0) crew_.reset();
    }
    if (bytes.size() < kBesideFrom || !crew_) {
        write();
        sum_.Add(bytes);
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        piece_ = bytes;
        busy_ = true;
    }
    changed_.notify_all();
    const auto done = [this] {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
    };
    try {
        write();
    } catch (...) {
        done();
        throw;
    }
    done();
}

}  // namespace host
