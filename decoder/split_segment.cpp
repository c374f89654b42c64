#include "decoder/split_segment.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "decoder/blind_start.h"
#include "decoder/table_chain.h"

namespace unvlz {
namespace {

// A chain runs by table only while it stands this far short of its share's
// end: a round begun there loads only bytes of its share, and moves at most
// kRoundBits on, still short of the end.
constexpr std::uint64_t kChainStopBits = 128;
static_assert(kChainStopBits >= 8 * kLoadBytes, "a round's load stays within the share");
static_assert(kChainStopBits > kRoundBits, "a round's move stays within the share");
static_assert(kSegmentWriteSlack >= kEntryStoreBytes, "a share's last store stays within its slack");

}  // namespace

SegmentResult DecodeSegmentSplit(const DecodeTable& table, const std::uint8_t* in, std::uint64_t start,
                                 std::uint64_t end, std::uint8_t* out, std::uint8_t* scratch) {
    const std::uint64_t share = (end - start) / kChains;
    assert(end > start && share >= kMinShareBits);
    // A long code ends the steps: the caller walks it with its checked reader.
    const CodeSteps steps = CodeSteps::StopAtLongCodes(table);

    // Blind starts: chain k (k >= 1) begins at the start of share k and
    // writes into its own room in scratch, each big enough for its share's
    // bits.
    std::array<BlindStart<kSegmentMarkBits>, kChains> blind;
    std::array<std::uint8_t*, kChains> blindOut;
    std::uint8_t* room = scratch;
    for (unsigned k = 1; k < kChains; ++k) {
        const std::uint64_t begin = start + k * share;
        blindOut[k] = room;
        room += (k + 1 == kChains ? end - begin : share) + kSegmentWriteSlack;
        blind[k].Note(steps, in, begin, blindOut[k]);
    }

    // All chains by table, interleaved. Chain k stays short of share k + 1,
    // the last one where its loads are still payload. A blind chain that met
    // a long code among its first codes does not run: it stands where its
    // noted codes end.
    std::array<TableChain, kChains> chain;
    std::array<std::uint64_t, kChains> limit;
    std::array<bool, kChains> runs;
    chain[0] = {in, start, out};
    for (unsigned k = 0; k < kChains; ++k) {
        if (k > 0) chain[k] = {in, blind[k].bitPos, blindOut[k] + blind[k].produced};
        const std::uint64_t stop = k + 1 == kChains ? end : start + (k + 1) * share;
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

    // Join the shares in order: from where the kept decoding stands, step
    // onto one of the next chain's marks; from there on the next chain's
    // output is kept, up to where that chain stands.
    std::uint64_t bitPos = chain[0].bitPos;
    std::uint8_t* outNext = chain[0].outNext;
    for (unsigned k = 1; k < kChains; ++k) {
        if (!blind[k].StepToMark(steps, in, bitPos, outNext)) break;
        const std::uint8_t* kept = blindOut[k] + blind[k].MadeBefore(bitPos);
        const std::size_t keptBytes = static_cast<std::size_t>(chain[k].outNext - kept);
        std::memmove(outNext, kept, keptBytes);
        outNext += keptBytes;
        bitPos = chain[k].bitPos;
        if (blind[k].stopped) break;  // nothing was decoded past its long code
    }
    return {static_cast<std::size_t>(outNext - out), bitPos};
}

}  // namespace unvlz
