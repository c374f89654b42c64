/*
 * Counts how often each byte value occurs, then scales the counts to one-byte weights in which
 * zero means absent.
 */
#include "encoder/survey.h"
#include "host/whole_numbers.h"

namespace vlz {

void CountSymbols(std::span<const std::byte> bytes, SymbolCounts& counts) {
    // 32-bit counters are safe for slices of up to 2^32 - 1 bytes per table.
    constexpr std::size_t kSlice = std::size_t{1} << 30;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        const std::size_t n = left < kSlice ? left : kSlice;
        // Four tables let neighbouring equal bytes raise different counters, so a run of one value
        // does not wait on its own last store. They are summed per value below.
        std::array<std::array<std::uint32_t, 256>, 4> t{};
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16) {
            std::uint64_t a, b;
            __builtin_memcpy(&a, p + i, 8);
            __builtin_memcpy(&b, p + i + 8, 8);
            for (int k = 0; k < 8; k += 2) {
                ++t[0][(a >> (8 * k)) & 0xFF];
                ++t[1][(a >> (8 * k + 8)) & 0xFF];
                ++t[2][(b >> (8 * k)) & 0xFF];
                ++t[3][(b >> (8 * k + 8)) & 0xFF];
            }
        }
        for (; i < n; ++i) ++t[0][p[i]];
        for (int v = 0; v < 256; ++v) counts[v] += std::uint64_t{t[0][v]} + t[1][v] + t[2][v] + t[3][v];
        p += n;
        left -= n;
    }
}

FrequencyTable ScaleWeights(const SymbolCounts& counts, std::uint64_t length) {
    FrequencyTable weights{};
    const double size = static_cast<double>(length);
    for (int v = 0; v < 256; ++v) {
        // Keeps absent values at 0, and with an empty input's zero counts the division is never
        // reached.
        if (counts[v] == 0) continue;
        // The added 1 keeps a rare value from rounding to 0: 1 in 1000 gives 1.254, so 1. A value
        // filling the whole input gives 255, the most a byte holds.
        const double scaled = static_cast<double>(counts[v]) * 254.0 / size + 1.0;
        // Halfway cases round to even, as nearbyint does under the default
        // rounding mode.
        weights[v] = static_cast<std::uint8_t>(host::NearestWhole(scaled));
    }
    return weights;
}

}  // namespace vlz
