#pragma once
// Symbol survey: how often every byte value occurs, and the scaled weights of
// 1..255 that the container stores and both programs build the tree from.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "encoder/container.h"

namespace vlz {

using SymbolCounts = std::array<std::uint64_t, 256>;

// Adds the occurrences in `bytes` to `counts`. Four interleaved tables keep
// runs of one value from stalling on a single counter.
void CountSymbols(std::span<const std::byte> bytes, SymbolCounts& counts);

// The weight of a value that occurs: count x 254 / length + 1, in double
// precision in that order, rounded to the nearest integer with ties to even;
// 0 for values that do not occur.
FrequencyTable ScaleWeights(const SymbolCounts& counts, std::uint64_t length);

}  // namespace vlz
