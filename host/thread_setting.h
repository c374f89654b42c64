#pragma once
// How many threads a run may use: -T N when given, else VLUMO_THREADS when it
// is set, otherwise the CPUs this process may run on, as many of them as its
// limits on descriptors and address space leave room for.

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

inline constexpr unsigned kMostThreads = 1024;

// A whole number from 1 to kMostThreads, in plain decimal digits (leading
// zeros allowed); nothing otherwise.
std::optional<unsigned> ParseThreadCount(std::string_view text);

// -T N: the count for this process, before anything asks for it. A count
// ParseThreadCount refuses ends the run (RunRefused).
void SetThreadCount(std::string_view text);

// Reads the setting once. A VLUMO_THREADS that ParseThreadCount refuses ends
// the run (RunRefused), before anything is read or written.
unsigned ThreadCount();

// The descriptors a thread of a run of many files holds at the most, and
// those the run holds beside its threads. A run of many files keeps
// DepthFor(helpers) pieces of files in flight: each holds its new file open
// until it is put in place, and the files being worked on also their input
// and a look at what is under the target's name. So about 2 descriptors a
// file, 8 files a piece, 1.5 pieces a helper: 24 a thread; 24 more for the
// standard ones, directories and the spool.
inline constexpr std::uint64_t kDescriptorsPerThread = 24;
inline constexpr std::uint64_t kDescriptorsSpare = 24;

// The most threads a run of many files can keep busy within `descriptors`
// open files and `addressSpace` bytes of address space (each nothing for no
// limit): a thread's files and memory, with room for one thread always.
unsigned ThreadsWithinLimits(unsigned cpus, std::optional<std::uint64_t> descriptors,
                             std::optional<std::uint64_t> addressSpace);

// Below this much input, helper threads cost more to start than they save.
inline constexpr std::uint64_t kThreadedFrom = 4 * 1024 * 1024;

// Helper threads for work on `bytes` bytes: none (one thread reads, works and
// writes) with a single thread or less than kThreadedFrom, otherwise all but
// the thread that writes.
unsigned HelpersFor(std::uint64_t bytes);

}  // namespace host
