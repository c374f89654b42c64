#pragma once
// The survey's counting on several threads: each helper counts whole slices
// into a table of its own, and the tables are added up in slice order.

#include <cstdint>

#include "encoder/slices.h"
#include "encoder/survey.h"

namespace vlz {

// The counts of the input's `length` bytes, read through `read` by
// `helpers` threads. A slice that reads short calls `changed`.
SymbolCounts CountSlices(const ReadAt& read, std::uint64_t length, unsigned helpers, const OnChanged& changed);

}  // namespace vlz
