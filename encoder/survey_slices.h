#pragma once
// The survey's counting on several threads: each worker (the helpers and the
// calling thread) counts whole slices into a table of its own, and the
// tables are added up at the end.

#include <cstdint>
#include <functional>

#include "encoder/slices.h"
#include "encoder/survey.h"

namespace vlz {

// Told now and then how many input bytes are counted, for a progress figure.
using BytesDone = std::function<void(std::uint64_t bytes)>;

// The counts of the input's `length` bytes, read through `read` by
// `helpers` helper threads and the calling thread. A slice that reads short
// calls `changed`. `sliceBytes` is kSliceBytes but in tests, which pass small
// slices so that a short input crosses many seams.
SymbolCounts CountSlices(const ReadAt& read, std::uint64_t length, unsigned helpers, const OnChanged& changed,
                         const BytesDone& watch = {}, std::size_t sliceBytes = kSliceBytes);

}  // namespace vlz
