#pragma once
// The input in slices, for work on several threads at once.
//
// A slice is read by position, so helpers read side by side and need no
// shared file offset. Every slice but the last has the same length,
// kSliceBytes unless a test asks for small slices (so that a few kilobytes
// cross many seams); each must be read whole, and a short read means the input
// changed under the run.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "encoder/read_at.h"

namespace vlz {

// Long enough that the work handed to a helper dwarfs the hand-over, short
// enough that a slice and its packed bytes stay in a core's second-level
// cache between the helper that makes them and the owner that writes them.
inline constexpr std::size_t kSliceBytes = 256 * 1024;

// Called when a slice does not read as the survey saw it; does not return.
using OnChanged = std::function<void()>;

inline std::uint64_t SliceCount(std::uint64_t length, std::size_t sliceBytes) {
    return (length + sliceBytes - 1) / sliceBytes;
}

inline std::size_t SliceLength(std::uint64_t length, std::uint64_t slice, std::size_t sliceBytes) {
    const std::uint64_t begin = slice * sliceBytes;
    return static_cast<std::size_t>(length - begin < sliceBytes ? length - begin : sliceBytes);
}

}  // namespace vlz
