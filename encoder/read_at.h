#pragma once
// Bytes read by position: a file, a payload, a stream held in memory. Both
// programs read this way wherever several threads read side by side (each
// call names its own place, so no thread moves another's offset) and where
// a reader looks at a container's end before its start.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace vlz {

// Fills `buffer` from byte `offset` on; gives how many bytes it read, fewer
// only at the end of what is read (a reader of bytes still arriving may say
// where else, as host/read_ahead.h does).
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::span<std::byte> buffer)>;

}  // namespace vlz
