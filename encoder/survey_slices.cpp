#include "encoder/survey_slices.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "host/helper_threads.h"

namespace vlz {

SymbolCounts CountSlices(const ReadAt& read, std::uint64_t length, unsigned helpers, const OnChanged& changed,
                         const BytesDone& watch) {
    // Each worker (the helpers and the owner) counts into its own table, so
    // the slices need no order.
    struct Helper {
        std::unique_ptr<std::byte[]> bytes = std::make_unique_for_overwrite<std::byte[]>(kSliceBytes);
        SymbolCounts counts{};
    };
    std::vector<Helper> each(helpers + 1);
    host::RunEach(
        helpers, SliceCount(length),
        [&](std::uint64_t slice, unsigned worker) {
            Helper& h = each[worker];
            const std::size_t want = SliceLength(length, slice);
            const std::span<std::byte> bytes(h.bytes.get(), want);
            if (read(slice * kSliceBytes, bytes) != want) changed();
            CountSymbols(bytes, h.counts);
        },
        [&](std::uint64_t slices) {
            if (watch) watch(std::min<std::uint64_t>(slices * kSliceBytes, length));
        });
    SymbolCounts total{};
    for (const Helper& h : each)
        for (int v = 0; v < 256; ++v) total[v] += h.counts[v];
    return total;
}

}  // namespace vlz
