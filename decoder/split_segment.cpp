#include "decoder/split_segment.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "decoder/table_chain.h"

namespace unvlz {
namespace {

// A chain runs by table only while it stands this far short of its part's
// end: a round begun there loads only bytes of its part, and moves at most
// kRoundBits on, still short of the end.
constexpr std::uint64_t kChainStopBits = 128;
static_assert(kChainStopBits >= 8 * kLoadBytes, "a round's load stays within the part");
static_assert(kChainStopBits > kRoundBits, "a round's move stays within the part");
static_assert(kSegmentWriteSlack >= kEntryStoreBytes, "a part's last store stays within its slack");

// A blind chain's first codes, one at a time: marks[i] = 1 + the chain's
// output count at a code boundary i bits past its start, 0 where it has none.
struct BlindStart {
    std::array<std::uint32_t, kMeetWindow> marks{};
    std::uint64_t begin = 0;           // where the chain started
    std::uint64_t bitPos = 0;          // where its noted codes end
    std::uint8_t* outStart = nullptr;  // its output starts here
    std::uint8_t* outNext = nullptr;   // and has reached here
    bool stopped = false;              // a long code ended it early
};

void NoteFirstCodes(const DecodeTable& table, const std::uint8_t* in, BlindStart& s) {
    std::uint64_t bitPos = s.begin;
    std::uint8_t* outNext = s.outStart;
    while (bitPos - s.begin < kMeetWindow) {
        s.marks[bitPos - s.begin] = static_cast<std::uint32_t>(outNext - s.outStart) + 1;
        const std::uint16_t e = SingleAt(table, in, bitPos);
        if (SingleLength(e) == 0) {
            s.stopped = true;
            break;
        }
        *outNext++ = SingleSymbol(e);
        bitPos += SingleLength(e);
    }
    s.bitPos = bitPos;
    s.outNext = outNext;
}

}  // namespace

SegmentResult DecodeSegmentSplit(const DecodeTable& table, const std::uint8_t* in, std::uint64_t start,
                                 std::uint64_t end, std::uint8_t* out, std::uint8_t* scratch) {
    const std::uint64_t part = (end - start) / kChains;
    assert(end > start && part >= 4 * kMeetWindow);

    // Blind starts: chain k (k >= 1) begins at the start of part k and writes
    // into its own stretch of scratch, each big enough for its part's bits.
    std::array<BlindStart, kChains> blind;
    std::uint8_t* room = scratch;
    for (unsigned k = 1; k < kChains; ++k) {
        blind[k].begin = start + k * part;
        blind[k].outStart = room;
        room += (k + 1 == kChains ? end - blind[k].begin : part) + kSegmentWriteSlack;
        NoteFirstCodes(table, in, blind[k]);
    }

    // All chains by table, interleaved. Chain k stays short of part k + 1,
    // the last one where its loads are still payload. A blind chain that met
    // a long code among its first codes does not run: it stands where its
    // noted codes end.
    std::array<TableChain, kChains> chain;
    std::array<std::uint64_t, kChains> limit;
    std::array<bool, kChains> runs;
    chain[0] = {in, start, out};
    for (unsigned k = 0; k < kChains; ++k) {
        if (k > 0) chain[k] = {in, blind[k].bitPos, blind[k].outNext};
        const std::uint64_t stop = k + 1 == kChains ? end : start + (k + 1) * part;
        limit[k] = stop - kChainStopBits;
        runs[k] = (k == 0 || !blind[k].stopped) && chain[k].bitPos <= limit[k];
    }
    // While every chain runs, they go side by side in batches of rounds that
    // none of them can take past its limit; then each finishes alone.
    bool all = true;
    for (unsigned k = 0; k < kChains; ++k) all = all && runs[k];
    while (all) {
        std::uint64_t rounds = ~std::uint64_t{0};
        for (unsigned k = 0; k < kChains; ++k) rounds = std::min(rounds, (limit[k] - chain[k].bitPos) / kRoundBits);
        if (rounds == 0 || !RunRounds(table, chain, rounds)) break;
    }
    for (unsigned k = 0; k < kChains; ++k)
        while (runs[k]) runs[k] = chain[k].Round(table) && chain[k].bitPos <= limit[k];

    // Join the parts in order: from where the kept decoding stands, step code
    // by code onto one of the next chain's noted boundaries; from there on
    // the next chain's output is kept, up to where that chain stands.
    std::uint64_t bitPos = chain[0].bitPos;
    std::uint8_t* outNext = chain[0].outNext;
    for (unsigned k = 1; k < kChains; ++k) {
        const BlindStart& s = blind[k];
        bool met = false;
        while (bitPos < s.begin + kMeetWindow) {
            if (bitPos >= s.begin && s.marks[bitPos - s.begin] != 0) {
                met = true;
                break;
            }
            const std::uint16_t e = SingleAt(table, in, bitPos);
            if (SingleLength(e) == 0) break;  // a long code: the caller walks the tree
            *outNext++ = SingleSymbol(e);
            bitPos += SingleLength(e);
        }
        if (!met) return {static_cast<std::size_t>(outNext - out), bitPos};
        const std::uint8_t* kept = s.outStart + (s.marks[bitPos - s.begin] - 1);
        const std::size_t keptBytes = static_cast<std::size_t>(chain[k].outNext - kept);
        std::memmove(outNext, kept, keptBytes);
        outNext += keptBytes;
        bitPos = chain[k].bitPos;
        if (s.stopped) break;  // nothing was decoded past its long code
    }
    return {static_cast<std::size_t>(outNext - out), bitPos};
}

}  // namespace unvlz
