#include "host/read_ahead.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

namespace host {

ReadAhead::ReadAhead(InputStream& stream, std::size_t reach, bool thread)
    : stream_(stream),
      ring_((reach + kChunkBytes - 1) / kChunkBytes + 2),
      skew_(static_cast<std::size_t>(stream.Taken() % kPageBytes)) {
    // A pipe as large as a chunk lets a writer go on while the chunk is
    // taken; refused, the pipe stays as it was.
    fcntl(stream_.fd(), F_SETPIPE_SZ, static_cast<int>(kChunkBytes));
    if (thread) crew_ = std::make_unique<Crew>(1, &ReadAhead::Fetch, this);
}

ReadAhead::~ReadAhead() { Stop(); }

bool ReadAhead::HasRoom() const {
    return filled_ + skew_ < ((passed_ + skew_) / kChunkBytes + ring_.size()) * kChunkBytes;
}

// One read of the stream into the chunk being filled, outside the lock; the
// lock is held again on return. Called only where the ring has room.
void ReadAhead::FetchOnce(std::unique_lock<std::mutex>& lock) {
    assert(HasRoom() && !ended_);
    const std::uint64_t place = filled_ + skew_;
    Chunk& chunk = ring_[place / kChunkBytes % ring_.size()];
    if (!chunk) chunk.reset(static_cast<std::byte*>(::operator new[](kChunkBytes, std::align_val_t{kPageBytes})));
    const std::size_t at = static_cast<std::size_t>(place % kChunkBytes);
    // After a read that ended inside a page (the bytes the stream held, a
    // writer's odd write), one read to the page's end, and whole pages after.
    const std::size_t want = at % kPageBytes != 0 ? kPageBytes - at % kPageBytes : kChunkBytes - at;
    const std::span<std::byte> into(chunk.get() + at, want);
    lock.unlock();
    std::optional<std::size_t> got;
    std::exception_ptr failed;
    try {
        got = stream_.ReadSome(into, kLookEvery);
    } catch (...) {
        failed = std::current_exception();
    }
    lock.lock();
    if (failed) {
        failure_ = failed;
        ended_ = true;
    } else if (got && *got == 0) {
        ended_ = true;
    } else if (got) {
        filled_ += *got;
    }
    WakeWaiters(lock);
}

bool ReadAhead::Satisfied(std::uint64_t end, bool untilEnough) const {
    return filled_ >= end || ended_ || (untilEnough && enough_);
}

// Wakes the waiters whose bytes came (or whose wait is over), each alone,
// after letting go of the lock, so that none wakes only to wait for it. The
// list is the caller's own: the reading thread and a decoding thread (by
// Enough) may both be waking at once. Waiters beyond it, more than a run
// has threads but for a very wide one, are woken under the lock.
void ReadAhead::WakeWaiters(std::unique_lock<std::mutex>& lock) {
    std::array<Waiter*, 64> waking;
    std::size_t count = 0;
    for (const auto& w : waiters_) {
        if (!w->busy || w->woken || !Satisfied(w->end, w->untilEnough)) continue;
        w->woken = true;
        if (count < waking.size())
            waking[count++] = w.get();
        else
            w->wake.notify_one();
    }
    if (count == 0) return;
    lock.unlock();
    for (std::size_t i = 0; i < count; ++i) waking[i]->wake.notify_one();
    lock.lock();
}

void ReadAhead::Fetch(void* self, unsigned) {
    ReadAhead& ahead = *static_cast<ReadAhead*>(self);
    std::unique_lock lock(ahead.mutex_);
    while (!ahead.ended_) {
        ahead.room_.wait(lock, [&] { return ahead.stop_ || ahead.HasRoom(); });
        if (ahead.stop_) return;
        ahead.FetchOnce(lock);
    }
}

std::size_t ReadAhead::Read(std::uint64_t offset, std::span<std::byte> buffer, Wait wait) {
    if (buffer.empty()) return 0;
    std::unique_lock lock(mutex_);
    assert(offset >= passed_);
    const std::uint64_t end = offset + buffer.size();
    const std::uint64_t wanted = wait == Wait::Some ? std::min(end, offset + 1) : end;
    const bool untilEnough = wait == Wait::UntilEnough;
    if (!crew_ || crew_->Size() == 0) {
        // No thread reads: this reader does, while the others wait for it.
        while (!Satisfied(wanted, untilEnough)) {
            if (fetching_) {
                room_.wait(lock);
                continue;
            }
            fetching_ = true;
            FetchOnce(lock);
            fetching_ = false;
            room_.notify_all();
        }
    } else if (!Satisfied(wanted, untilEnough)) {
        auto free = std::find_if(waiters_.begin(), waiters_.end(), [](const auto& w) { return !w->busy; });
        if (free == waiters_.end()) free = waiters_.insert(free, std::make_unique<Waiter>());
        Waiter& w = **free;
        w.end = wanted;
        w.untilEnough = untilEnough;
        w.busy = true;
        w.woken = false;
        w.wake.wait(lock, [&] { return Satisfied(wanted, untilEnough); });
        w.busy = false;
    }
    const std::size_t got = filled_ > offset ? static_cast<std::size_t>(std::min(end, filled_) - offset) : 0;
    if (got < buffer.size() && failure_) std::rethrow_exception(failure_);
    lock.unlock();
    // Bytes below filled_ and not passed stay as they are while they are
    // read: the ring takes new bytes only into chunks wholly passed.
    CopyOut(offset, buffer.first(got));
    return got;
}

void ReadAhead::CopyOut(std::uint64_t offset, std::span<std::byte> buffer) const {
    offset += skew_;
    while (!buffer.empty()) {
        const std::size_t at = static_cast<std::size_t>(offset % kChunkBytes);
        const std::size_t n = std::min(buffer.size(), kChunkBytes - at);
        std::memcpy(buffer.data(), ring_[offset / kChunkBytes % ring_.size()].get() + at, n);
        buffer = buffer.subspan(n);
        offset += n;
    }
}

void ReadAhead::Pass(std::uint64_t offset) {
    {
        const std::lock_guard lock(mutex_);
        if (offset <= passed_) return;
        passed_ = offset;
    }
    room_.notify_one();
}

void ReadAhead::Enough() {
    std::unique_lock lock(mutex_);
    enough_ = true;
    WakeWaiters(lock);
}

void ReadAhead::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    room_.notify_all();
    if (crew_) crew_->Join();
}

std::uint64_t ReadAhead::GiveBackFrom(std::uint64_t offset) {
    Stop();
    // Nothing is read any more: no lock is needed.
    offset = std::max(offset, passed_);
    if (offset < filled_) {
        std::vector<std::byte> rest(static_cast<std::size_t>(filled_ - offset));
        CopyOut(offset, rest);
        stream_.PutBack(rest);
    }
    if (failure_) std::rethrow_exception(failure_);
    return offset;
}

}  // namespace host
