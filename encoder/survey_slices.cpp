/*
 * Counts byte values in parallel: RunEach hands out slice numbers, each worker reads its slice
 * into its own buffer and adds it to its own table, and the tables are summed after the run.
 */
#include "encoder/survey_slices.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "host/helper_threads.h"

namespace vlz {

SymbolCounts CountSlices(const ReadAt& read, std::uint64_t length, unsigned helpers, const OnChanged& changed,
                         const BytesDone& watch, std::size_t sliceBytes) {
    // Each worker (the helpers and the owner) counts into its own table, so
    // the slices need no order.
    struct Helper {
        std::unique_ptr<std::byte[]> bytes;
        // Zeroed here because CountSymbols adds to what the table holds.
        SymbolCounts counts{};
    };
    std::vector<Helper> each(helpers + 1);
    for (Helper& h : each) h.bytes = std::make_unique_for_overwrite<std::byte[]>(sliceBytes);
    host::RunEach(
        helpers, SliceCount(length, sliceBytes),
        [&](std::uint64_t slice, unsigned worker) {
            Helper& h = each[worker];
            const std::size_t want = SliceLength(length, slice, sliceBytes);
            const std::span<std::byte> bytes(h.bytes.get(), want);
            if (read(slice * sliceBytes, bytes) != want) changed();
            CountSymbols(bytes, h.counts);
        },
        [&](std::uint64_t pieces) {
            // Full slices can overshoot the end: 10 bytes in slices of 4 make 3 pieces, 12 bytes,
            // reported as 10.
            if (watch) watch(std::min<std::uint64_t>(pieces * sliceBytes, length));
        });
    SymbolCounts total{};
    for (const Helper& h : each)
        for (int v = 0; v < 256; ++v) total[v] += h.counts[v];
    return total;
}

}  // namespace vlz
