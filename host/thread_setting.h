#pragma once
// How many threads a run may use: VLUMO_THREADS when it is set, otherwise
// the CPUs this process may run on.

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

inline constexpr unsigned kMostThreads = 1024;

// A whole number from 1 to kMostThreads, in plain decimal digits (leading
// zeros allowed); nothing otherwise.
std::optional<unsigned> ParseThreadCount(std::string_view text);

// Reads the setting once. A VLUMO_THREADS that ParseThreadCount refuses ends
// the run (RunRefused), before anything is read or written.
unsigned ThreadCount();

// Below this much input, helper threads cost more to start than they save.
inline constexpr std::uint64_t kThreadedFrom = 4 * 1024 * 1024;

// Helper threads for work on `bytes` bytes: none (one thread reads, works and
// writes) with a single thread or less than kThreadedFrom, otherwise all but
// the thread that writes.
unsigned HelpersFor(std::uint64_t bytes);

}  // namespace host
