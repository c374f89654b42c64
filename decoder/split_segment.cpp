#include "decoder/split_segment.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "decoder/table_chain.h"

namespace unvlz {
namespace {

constexpr std::uint32_t kMask = kTableSize - 1;

std::uint32_t Peek(const std::uint8_t* in, std::uint64_t position) {
    return static_cast<std::uint32_t>(Load64(in + (position >> 3)) >> (position & 7)) & kMask;
}

// A blind chain's first codes, one at a time: marks[i] = 1 + the chain's
// output count at a code boundary i bits past its start, 0 where it has none.
struct BlindStart {
    std::array<std::uint32_t, kMeetWindow> marks{};
    std::uint64_t begin = 0;     // where the chain started
    std::uint64_t position = 0;  // where its noted codes end
    std::uint8_t* out = nullptr; // its output starts here
    std::uint8_t* o = nullptr;   // and has reached here
    bool stopped = false;        // a long code ended it early
};

void NoteFirstCodes(const DecodeTable& table, const std::uint8_t* in, BlindStart& s) {
    std::uint64_t q = s.begin;
    std::uint8_t* o = s.out;
    while (q - s.begin < kMeetWindow) {
        s.marks[q - s.begin] = static_cast<std::uint32_t>(o - s.out) + 1;
        const std::uint16_t e = table.single[Peek(in, q)];
        if ((e >> 8) == 0) {
            s.stopped = true;
            break;
        }
        *o++ = static_cast<std::uint8_t>(e);
        q += e >> 8;
    }
    s.position = q;
    s.o = o;
}

}  // namespace

SegmentResult DecodeSegmentSplit(const DecodeTable& table, const std::uint8_t* in, std::uint64_t start,
                                 std::uint64_t end, std::uint8_t* out, std::uint8_t* scratch) {
    const std::uint64_t part = (end - start) / kChains;

    // Blind starts: chain k (k >= 1) begins at the start of part k and writes
    // into its own stretch of scratch, each big enough for its part's bits.
    std::array<BlindStart, kChains> blind;
    std::uint8_t* room = scratch;
    for (unsigned k = 1; k < kChains; ++k) {
        blind[k].begin = start + k * part;
        blind[k].out = room;
        room += (k + 1 == kChains ? end - blind[k].begin : part) + 16;
        NoteFirstCodes(table, in, blind[k]);
    }

    // All chains by table, interleaved. Chain k stays short of part k + 1,
    // the last one where its loads are still payload.
    std::array<TableChain, kChains> chain;
    std::array<std::uint64_t, kChains> limit;
    std::array<bool, kChains> runs;
    chain[0] = TableChain::At(in, start, out);
    for (unsigned k = 0; k < kChains; ++k) {
        if (k > 0) chain[k] = TableChain::At(in, blind[k].position, blind[k].o);
        const std::uint64_t stop = k + 1 == kChains ? end : start + (k + 1) * part;
        limit[k] = stop - 128;
        runs[k] = (k == 0 || !blind[k].stopped) && chain[k].pos <= limit[k];
    }
    // While every chain runs, they go side by side in batches of rounds that
    // none of them can take past its limit; then each finishes alone.
    bool all = true;
    for (unsigned k = 0; k < kChains; ++k) all = all && runs[k];
    while (all) {
        std::uint64_t rounds = ~std::uint64_t{0};
        for (unsigned k = 0; k < kChains; ++k) rounds = std::min(rounds, (limit[k] - chain[k].pos) / kRoundBits);
        if (rounds == 0 || !RunRounds(table, chain, rounds)) break;
    }
    for (unsigned k = 0; k < kChains; ++k)
        while (runs[k]) runs[k] = chain[k].Round(table) && chain[k].pos <= limit[k];

    // Join the parts in order: from where the kept decoding stands, step code
    // by code onto one of the next chain's noted boundaries.
    std::uint64_t q = chain[0].Position();
    std::uint8_t* o = chain[0].o;
    for (unsigned k = 1; k < kChains; ++k) {
        const BlindStart& s = blind[k];
        bool met = false;
        while (q < s.begin + kMeetWindow) {
            if (q >= s.begin && s.marks[q - s.begin] != 0) {
                met = true;
                break;
            }
            const std::uint16_t e = table.single[Peek(in, q)];
            if ((e >> 8) == 0) break;  // a long code: the caller walks the tree
            *o++ = static_cast<std::uint8_t>(e);
            q += e >> 8;
        }
        if (!met) return {static_cast<std::size_t>(o - out), q};
        const std::uint8_t* kept = s.out + (s.marks[q - s.begin] - 1);
        const std::uint8_t* keptEnd = s.stopped ? s.o : chain[k].o;
        std::memmove(o, kept, static_cast<std::size_t>(keptEnd - kept));
        o += keptEnd - kept;
        q = s.stopped ? s.position : chain[k].Position();
        if (s.stopped) break;  // nothing was decoded past its long code
    }
    return {static_cast<std::size_t>(o - out), q};
}

}  // namespace unvlz
