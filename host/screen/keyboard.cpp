#include "host/screen/keyboard.h"

#include <algorithm>

namespace host::screen {
namespace {

// The longest stretch a waiting loop sleeps before it looks at the clock and
// the input again; short against a tick, long against a processor.
constexpr double kSlice = 0.01;

}  // namespace

std::string Keyboard::Poll() {
    // A screen that polls in a loop until a key comes would keep a core busy;
    // a poll that follows an empty one within a slice waits up to a slice for
    // input first. A key that arrives ends that wait at once.
    const double now = clock_.Now();
    const bool spinning = lastEmptyPoll_ >= 0 && now - lastEmptyPoll_ < kSlice;
    device_.Gather(spinning && waiting_.empty() ? kSlice : 0.0, waiting_);
    if (waiting_.empty()) {
        if (device_.Ended()) return kEndOfInputKey;
        lastEmptyPoll_ = clock_.Now();
        return "";
    }
    lastEmptyPoll_ = -1.0;
    std::string key = std::move(waiting_.front());
    waiting_.pop_front();
    return key;
}

void Keyboard::Pause(double seconds) {
    const double end = clock_.Now() + TicksToSeconds(PauseTicks(seconds));
    // Keys that came before the pause are waiting already; only later ones count.
    device_.Gather(0.0, waiting_);
    const std::size_t before = waiting_.size();
    for (;;) {
        if (device_.Ended() || waiting_.size() > before) return;
        const double now = clock_.Now();
        if (now >= end) return;
        device_.Gather(std::min(end - now, kSlice), waiting_);
    }
}

}  // namespace host::screen
