/*
 * Turns counted units into a per cent figure on the terminal. Start resets count and clock;
 * Advance calls Look once the count reaches lookAt_. Look shows what ProgressFigure decides and
 * keeps figure and time for the next decision.
 */
#include "host/progress.h"

#include <algorithm>
#include <cstdio>

#include "host/console.h"

namespace host {

int ProgressFigure(std::uint64_t done, std::uint64_t total, double elapsed, double sinceShown, int shown,
                   const ProgressTiming& timing) {
    if (total == 0 || elapsed < timing.firstAfter) return -1;
    if (shown >= 0 && sinceShown < timing.updateEvery) return -1;
    // In doubles: exact enough for whole per cents at any size, and never
    // 100 before the last unit.
    const double share = static_cast<double>(done) / static_cast<double>(total);
    // 199 of 200 gives 99.5, cut to 99; the cap matters for huge totals, where the division can
    // round up to 1.0.
    const int whole = done >= total ? 100 : std::min(99, static_cast<int>(share * 100.0));
    return whole > shown ? whole : -1;
}

void Progress::Start(std::uint64_t total, std::function<void()> beforeFirst) {
    beforeFirst_ = std::move(beforeFirst);
    total_ = total;
    done_ = 0;
    shown_ = -1;
    start_ = Clock::now();
    lookAt_ = ConsoleIsTerminal() && total > 0 ? 0 : std::numeric_limits<std::uint64_t>::max();
}

void Progress::Look() {
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Until a first figure is shown, shownAt_ is not from this run; ProgressFigure ignores this
    // value while shown_ is -1.
    const double sinceShown = std::chrono::duration<double>(now - shownAt_).count();
    const int figure = ProgressFigure(done_, total_, elapsed, sinceShown, shown_);
    if (figure < 0) return;
    if (beforeFirst_) {
        beforeFirst_();
        beforeFirst_ = nullptr;
    }
    // The longest text, " 100%" with its terminator, takes 6 bytes.
    char text[8];
    const int n = std::snprintf(text, sizeof text, " %d%%", figure);
    ShowTransient(std::string_view(text, static_cast<std::size_t>(n)));
    shown_ = figure;
    shownAt_ = now;
    // Nothing is left to show once the figure is full.
    if (figure == 100) lookAt_ = std::numeric_limits<std::uint64_t>::max();
}

}  // namespace host
