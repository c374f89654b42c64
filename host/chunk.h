#pragma once
// How much of a file or a stream a run holds, and moves with one call, at a
// time.

#include <cstddef>

namespace host {

// Large enough that a call's own cost is lost against the bytes it moves,
// small enough that a chunk stays in a core's second-level cache between
// its read and the work on it; memory is then a chunk, whatever the file.
// A pipe as large wakes its reader as seldom.
inline constexpr std::size_t kChunkBytes = 512 * 1024;

}  // namespace host
