#pragma once
// How many threads a run may use: VLUMO_THREADS when it is set, otherwise
// the CPUs this process may run on.

#include <optional>
#include <string_view>

namespace host {

inline constexpr unsigned kMostThreads = 1024;

// A whole number from 1 to kMostThreads, in plain decimal digits; nothing
// otherwise.
std::optional<unsigned> ParseThreadCount(std::string_view text);

// Reads the setting once. A VLUMO_THREADS that ParseThreadCount refuses ends
// the run (RunRefused), before anything is read or written.
unsigned ThreadCount();

}  // namespace host
