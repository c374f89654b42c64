#pragma once
// How far a long run has come, as a per cent figure after the progress line.
//
// Shown only where a person watches (the console is a terminal), only once
// the run has lasted half a second, and updated a few times a second: a
// short run, a pipe or a file sees exactly the lines it always did. The cost
// on the working path is one addition and one compare per chunk; the clock is
// read at most once per chunk, and only on a terminal.

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>

namespace host {

struct ProgressTiming {
    double firstAfter = 0.5;    // seconds into the run before anything is shown
    double updateEvery = 0.25;  // seconds between two figures
};

// The figure to show now, or -1 to leave the shown one as it is: a whole
// per cent of `done` out of `total`, given the seconds since the start and
// since the last figure, which was `shown` (-1 for none yet). The figure
// only ever grows.
int ProgressFigure(std::uint64_t done, std::uint64_t total, double elapsed, double sinceShown, int shown,
                   const ProgressTiming& timing = {});

class Progress {
public:
    // Counts toward `total` units from now on; shows nothing when the
    // console is no terminal. `beforeFirst` runs once, before the first
    // figure is shown (the run's lines show its open line then).
    void Start(std::uint64_t total, std::function<void()> beforeFirst = {});

    void Advance(std::uint64_t units) {
        done_ += units;
        if (done_ >= lookAt_) Look();
    }

private:
    using Clock = std::chrono::steady_clock;
    void Look();

    std::uint64_t total_ = 0;
    std::uint64_t done_ = 0;
    // Never reached while nothing is to be shown, so Advance stays a compare.
    std::uint64_t lookAt_ = std::numeric_limits<std::uint64_t>::max();
    Clock::time_point start_{};
    Clock::time_point shownAt_{};
    int shown_ = -1;
    std::function<void()> beforeFirst_;
};

}  // namespace host
