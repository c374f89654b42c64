/*
 * Settles the number of threads once per process, from the environment or the CPU affinity mask,
 * and derives from it how many helpers a piece of work gets.
 */
#include "host/thread_setting.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/failure.h"

namespace host {

std::optional<unsigned> ParseThreadCount(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Leading zeros are read as any decimal reader reads them: 0004 and
    // 01024 alike; what is left must fit the largest count.
    const std::size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
    // "0004" becomes "4". For "000" the search finds nothing and the min keeps the last digit, so
    // "0" remains for the range check to refuse.
    text.remove_prefix(first);
    // Four digits give at most 9999, so the sum below cannot overflow.
    if (text.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > kMostThreads) return std::nullopt;
    return value;
}

unsigned ThreadCount() {
    // Initialised by the first call, even when several threads arrive together; if it throws, the
    // next call tries again.
    static const unsigned count = [] {
        if (const char* text = std::getenv("VLUMO_THREADS")) {
            const std::optional<unsigned> n = ParseThreadCount(text);
            if (!n)
                throw RunRefused("Error: VLUMO_THREADS must be a whole number from 1 to " +
                                 std::to_string(kMostThreads) + ", not \"" + text + "\".");
            return *n;
        }
        cpu_set_t set;
        CPU_ZERO(&set);
        // Without a readable mask the run stays with one thread.
        if (sched_getaffinity(0, sizeof set, &set) != 0) return 1u;
        const int n = CPU_COUNT(&set);
        return n < 1 ? 1u : n > static_cast<int>(kMostThreads) ? kMostThreads : static_cast<unsigned>(n);
    }();
    return count;
}

unsigned HelpersFor(std::uint64_t bytes) {
    const unsigned threads = ThreadCount();
    return threads < 2 || bytes < kThreadedFrom ? 0 : threads - 1;
}

}  // namespace host
