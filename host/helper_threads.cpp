#include "host/helper_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "host/thread_pool.h"

namespace host {
namespace {

struct Shared {
    std::mutex mutex;
    std::condition_variable wake;     // helpers: a slot came free, or stop
    std::condition_variable ready;    // owner: a piece is done, or a failure
    std::uint64_t next = 0;           // the next piece to start
    std::uint64_t taken = 0;          // pieces the owner has taken back
    std::vector<std::uint64_t> done;  // per slot: 1 + the piece finished in it
    bool stop = false;
    std::exception_ptr failure;
};

void Help(Shared& s, std::uint64_t pieces, unsigned depth, const PieceWork& work) {
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&] { return s.stop || s.next >= pieces || s.next < s.taken + depth; });
        if (s.stop || s.next >= pieces) return;
        const std::uint64_t piece = s.next++;
        const unsigned slot = static_cast<unsigned>(piece % depth);
        lock.unlock();
        std::exception_ptr failed;
        try {
            work(piece, slot);
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
        if (failed) {
            if (!s.failure) s.failure = failed;
            s.stop = true;
            s.wake.notify_all();
        } else {
            s.done[slot] = piece + 1;
        }
        s.ready.notify_one();  // only the owner waits for it
    }
}

}  // namespace

void RunOrdered(unsigned helpers, std::uint64_t pieces, unsigned depth, const PieceWork& work, const PieceWork& take) {
    Shared s;
    s.done.assign(depth, 0);
    auto help = [&](unsigned) { Help(s, pieces, depth, work); };
    Crew crew(helpers, help);
    if (crew.Size() == 0) {
        // No thread to be had: each piece worked and taken here, in turn.
        for (std::uint64_t piece = 0; piece < pieces; ++piece) {
            const unsigned slot = static_cast<unsigned>(piece % depth);
            work(piece, slot);
            take(piece, slot);
        }
        return;
    }

    auto finish = [&] {
        {
            std::lock_guard lock(s.mutex);
            s.stop = true;
        }
        s.wake.notify_all();
        crew.Join();
    };
    try {
        for (std::uint64_t piece = 0; piece < pieces; ++piece) {
            const unsigned slot = static_cast<unsigned>(piece % depth);
            {
                std::unique_lock lock(s.mutex);
                s.ready.wait(lock, [&] { return s.failure || s.done[slot] == piece + 1; });
                if (s.failure) std::rethrow_exception(s.failure);
            }
            take(piece, slot);
            {
                std::lock_guard lock(s.mutex);
                ++s.taken;
            }
            // One slot came free, so one more piece may start: waking every
            // helper for it costs more than the pieces themselves.
            s.wake.notify_one();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void RunEach(unsigned helpers, std::uint64_t pieces, const PieceWork& work, const PiecesDone& watch) {
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::exception_ptr failure;
    // Works on pieces until none is left or a worker failed, calling
    // `between` after each.
    const auto workOn = [&](unsigned worker, const auto& between) {
        for (;;) {
            const std::uint64_t piece = next.fetch_add(1, std::memory_order_relaxed);
            if (piece >= pieces || stop.load(std::memory_order_relaxed)) return;
            try {
                work(piece, worker);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!failure) failure = std::current_exception();
                stop = true;
                return;
            }
            done.fetch_add(1, std::memory_order_relaxed);
            between();
        }
    };
    auto help = [&](unsigned helper) { workOn(helper, [] {}); };
    Crew crew(helpers, help);

    constexpr auto kWatchEvery = std::chrono::milliseconds(100);
    auto told = std::chrono::steady_clock::now();
    workOn(helpers, [&] {
        if (!watch) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - told < kWatchEvery) return;
        told = now;
        watch(done.load(std::memory_order_relaxed));
    });
    // The helpers' last pieces.
    while (!crew.AwaitFor(kWatchEvery))
        if (watch) watch(done.load(std::memory_order_relaxed));
    if (failure) std::rethrow_exception(failure);
}

namespace {

// Thrown through `make` when the owner stopped taking.
struct TakingStopped {};

// RunBehind with no thread to be had: `make` runs here, and each stretch of
// bytes it hands is taken at once, in the pieces a block would have held.
void MakeHere(std::size_t blockBytes, const std::function<void(const HandBytes& hand)>& make, const HandBytes& take) {
    std::exception_ptr takeFailure;
    const HandBytes hand = [&](std::span<const std::byte> bytes) {
        while (!bytes.empty()) {
            if (takeFailure) throw TakingStopped{};
            const std::size_t n = std::min(bytes.size(), blockBytes);
            try {
                take(bytes.first(n));
            } catch (...) {
                takeFailure = std::current_exception();
                throw TakingStopped{};
            }
            bytes = bytes.subspan(n);
        }
    };
    try {
        make(hand);
    } catch (...) {
        // Once taking has failed, that failure is the one reported, as
        // whatever `make` made of its end.
        if (!takeFailure) throw;
    }
    if (takeFailure) std::rethrow_exception(takeFailure);
}

}  // namespace

void RunBehind(std::size_t blockBytes, unsigned depth, const std::function<void(const HandBytes& hand)>& make,
               const HandBytes& take) {
    // Each block is made by the helper when it first fills it: with no
    // helper none is made, and a short stream makes only what it fills. A
    // block is the helper's from `room` to `made`, the owner's from there.
    std::vector<std::unique_ptr<std::byte[]>> blocks(depth);
    std::vector<std::size_t> filled(depth);
    std::mutex mutex;
    std::condition_variable room;   // the helper: a block came free, or stop
    std::condition_variable ready;  // the owner: a block is full, or the helper ended
    std::uint64_t made = 0, taken = 0;
    bool ended = false, stop = false;
    std::exception_ptr failure;

    const HandBytes hand = [&](std::span<const std::byte> bytes) {
        while (!bytes.empty()) {
            const std::size_t n = std::min(bytes.size(), blockBytes);
            std::unique_lock lock(mutex);
            room.wait(lock, [&] { return stop || made < taken + depth; });
            if (stop) throw TakingStopped{};
            const std::size_t slot = static_cast<std::size_t>(made % depth);
            lock.unlock();
            if (!blocks[slot]) blocks[slot] = std::make_unique_for_overwrite<std::byte[]>(blockBytes);
            std::memcpy(blocks[slot].get(), bytes.data(), n);
            filled[slot] = n;
            lock.lock();
            ++made;
            lock.unlock();
            ready.notify_one();
            bytes = bytes.subspan(n);
        }
    };
    auto helper = [&](unsigned) {
        std::exception_ptr failed;
        try {
            make(hand);
        } catch (const TakingStopped&) {
        } catch (...) {
            failed = std::current_exception();
        }
        {
            std::lock_guard lock(mutex);
            failure = failed;
            ended = true;
        }
        ready.notify_one();
    };
    Crew crew(1, helper);
    if (crew.Size() == 0) return MakeHere(blockBytes, make, take);
    try {
        for (;;) {
            std::size_t slot;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return taken < made || ended; });
                if (taken == made) break;  // the helper ended, and all it made is taken
                slot = static_cast<std::size_t>(taken % depth);
            }
            take(std::span<const std::byte>(blocks[slot].get(), filled[slot]));
            {
                std::lock_guard lock(mutex);
                ++taken;
            }
            room.notify_one();
        }
    } catch (...) {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        room.notify_one();
        crew.Join();
        throw;
    }
    crew.Join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace host
