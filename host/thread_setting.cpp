#include "host/thread_setting.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/failure.h"
#include "host/program.h"
#include "host/shown_name.h"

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

namespace {

std::optional<unsigned> g_given;  // -T N

std::optional<std::uint64_t> Limit(int resource) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

// The default: the CPUs this process may run on, within its limits.
unsigned DefaultCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1u;
    const int n = CPU_COUNT(&set);
    const unsigned cpus = n < 1 ? 1u : n > static_cast<int>(kMostThreads) ? kMostThreads : static_cast<unsigned>(n);
    return ThreadsWithinLimits(cpus, Limit(RLIMIT_NOFILE), Limit(RLIMIT_AS));
}

}  // namespace

void SetThreadCount(std::string_view text) {
    const std::optional<unsigned> n = ParseThreadCount(text);
    if (!n)
        throw RunRefused(std::string(ProgramName()) + ": -T takes a whole number from 1 to " +
                         std::to_string(kMostThreads) + ", not " + ShownName(text));
    g_given = n;
}

unsigned ThreadsWithinLimits(unsigned cpus, std::optional<std::uint64_t> descriptors,
                             std::optional<std::uint64_t> addressSpace) {
    // A thread's stack (8 MiB by default) and the arena the allocator maps
    // for it (64 MiB of address space, most never touched), beside the
    // program's own (its code, the main arena, the buffers of a file).
    constexpr std::uint64_t kAddressPerThread = 72ull << 20;
    constexpr std::uint64_t kAddressSpare = 96ull << 20;
    std::uint64_t most = cpus;
    if (descriptors)
        most = std::min<std::uint64_t>(
            most, *descriptors > kDescriptorsSpare ? (*descriptors - kDescriptorsSpare) / kDescriptorsPerThread : 1);
    if (addressSpace)
        most = std::min<std::uint64_t>(
            most, *addressSpace > kAddressSpare ? (*addressSpace - kAddressSpare) / kAddressPerThread : 1);
    return static_cast<unsigned>(std::max<std::uint64_t>(most, 1));
}

unsigned ThreadCount() {
    static const unsigned count = [] {
        if (g_given) return *g_given;
        if (const char* text = std::getenv("VLUMO_THREADS")) {
            const std::optional<unsigned> n = ParseThreadCount(text);
            if (!n)
                throw RunRefused(std::string(ProgramName()) + ": VLUMO_THREADS must be a whole number from 1 to " +
                                 std::to_string(kMostThreads) + ", not " + ShownName(text));
            return *n;
        }
        return DefaultCount();
    }();
    return count;
}

unsigned HelpersFor(std::uint64_t bytes) {
    const unsigned threads = ThreadCount();
    return threads < 2 || bytes < kThreadedFrom ? 0 : threads - 1;
}

}  // namespace host
