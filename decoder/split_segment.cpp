#include "decoder/split_segment.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <utility>

#include "decoder/blind_start.h"
#include "decoder/table_chain.h"

namespace unvlz {
namespace {

// The last chain runs by table only while it stands this far short of the
// segment's end: a round begun there loads only bytes of the segment, and
// moves at most kRoundBits (a round of the wide table, the longer) on,
// still short of the end.
constexpr std::uint64_t kLastChainStopBits = 128;
static_assert(kLastChainStopBits >= 8 * kLoadBytes, "a round's load stays within the segment");
static_assert(kLastChainStopBits > kRoundBits, "a round's move stays within the segment");
static_assert(kSegmentWriteSlack >= kEntryStoreBytes, "a share's last store stays within its slack");
// The other chains begin rounds up to the end of their shares: they end less
// than a round past it, inside the next share's window, where the join finds
// them (mostly on a mark already), and their loads stay inside the segment.
static_assert(kShareOverrunBytes >= kRoundBits, "a chain's overrun is written in its room");
static_assert(kRoundBits < kSegmentMarkBits, "a chain ends inside the next one's window");
static_assert(kMinShareBits >= 8 * kLoadBytes + kRoundBits, "a chain's loads stay inside the segment");

// True when the code at `bitPos` is longer than the table.
template <typename Table>
bool LongCodeAt(const Table& table, const std::uint8_t* in, std::uint64_t bitPos) {
    return EntryCount(table.multi[LoadBits(in, bitPos) & Table::kMask]) == 0;
}

// The chains named by the first M of `ids`, side by side for `rounds`
// rounds.
template <std::size_t M, typename Table, std::size_t N>
void RunChosen(const Table& table, std::array<TableChain, N>& chain, const std::array<unsigned, N>& ids,
               std::uint64_t rounds) {
    std::array<TableChain, M> chosen;
    for (std::size_t i = 0; i < M; ++i) chosen[i] = chain[ids[i]];
    RunRounds(table, chosen, rounds);
    for (std::size_t i = 0; i < M; ++i) chain[ids[i]] = chosen[i];
}

template <typename Table, std::size_t N, std::size_t... M>
void RunSome(const Table& table, std::array<TableChain, N>& chain, const std::array<unsigned, N>& ids, unsigned m,
             std::uint64_t rounds, std::index_sequence<M...>) {
    ((m == M + 1 ? RunChosen<M + 1>(table, chain, ids, rounds) : void()), ...);
}

// The first `m` chains of `ids` side by side.
template <typename Table, std::size_t N>
void RunSome(const Table& table, std::array<TableChain, N>& chain, const std::array<unsigned, N>& ids, unsigned m,
             std::uint64_t rounds) {
    RunSome(table, chain, ids, m, rounds, std::make_index_sequence<N>());
}

// The segment by N chains.
template <unsigned N, typename Table>
SegmentResult Split(const Table& table, const std::uint8_t* in, std::uint64_t start, std::uint64_t end,
                    std::uint8_t* out, std::uint8_t* scratch) {
    constexpr unsigned kBitsPerRound = kRoundBitsOf<Table>;
    const std::uint64_t share = (end - start) / N;
    assert(end > start && share >= kMinShareBits);
    // A long code ends the steps: the caller walks it with its checked reader.
    const auto steps = CodeStepsOf<Table>::StopAtLongCodes(table);

    // Where each share ends, and the bit below which its chain begins
    // rounds.
    std::array<std::uint64_t, N> stop;
    std::array<std::uint64_t, N> limit;
    for (unsigned k = 0; k < N; ++k) {
        stop[k] = k + 1 == N ? end : start + (k + 1) * share;
        limit[k] = k + 1 == N ? end - kLastChainStopBits : stop[k];
    }

    // Blind starts: chain k (k >= 1) begins at the start of share k and
    // writes into its own room in scratch, each big enough for its share's
    // bits and overrun. The blind chains note their first codes side by
    // side, a lookup each in turn, so that their lookups overlap too.
    std::array<BlindStart<kSegmentMarkBits>, N> blind;
    std::array<std::uint8_t*, N> blindOut;
    std::uint8_t* room = scratch;
    for (unsigned k = 1; k < N; ++k) {
        blindOut[k] = room;
        room += (stop[k] - stop[k - 1]) + kShareOverrunBytes + kSegmentWriteSlack;
        blind[k].Begin(stop[k - 1]);
    }
    for (bool noting = true; noting;) {
        noting = false;
        for (unsigned k = 1; k < N; ++k) noting |= blind[k].NoteOne(steps, in, blindOut[k]);
    }

    // All chains by table, interleaved. A blind chain that met a long code
    // among its first codes does not run: it stands where its noted codes
    // end.
    std::array<TableChain, N> chain;
    std::array<bool, N> runs;
    chain[0] = {in, start, out};
    for (unsigned k = 0; k < N; ++k) {
        if (k > 0) chain[k] = {in, blind[k].bitPos, blindOut[k] + blind[k].produced};
        runs[k] = (k == 0 || !blind[k].stopped) && chain[k].bitPos < limit[k];
    }
    // The running chains go side by side in batches of rounds that none of
    // them can take past its limit; a chain too close to its limit for
    // another round, or standing at a long code, leaves the batches, and the
    // others go on side by side without it. Then each finishes alone.
    std::array<unsigned, N> ids;
    for (;;) {
        unsigned m = 0;
        std::uint64_t rounds = ~std::uint64_t{0};
        for (unsigned k = 0; k < N; ++k) {
            if (!runs[k] || limit[k] - chain[k].bitPos < kBitsPerRound) continue;
            if (LongCodeAt(table, in, chain[k].bitPos)) {
                runs[k] = false;
                continue;
            }
            ids[m++] = k;
            rounds = std::min(rounds, (limit[k] - chain[k].bitPos) / kBitsPerRound);
        }
        if (m == 0) break;
        RunSome(table, chain, ids, m, rounds);
    }
    for (unsigned k = 0; k < N; ++k)
        while (runs[k]) runs[k] = chain[k].Round(table) && chain[k].bitPos < limit[k];

    // Join the shares in order: from where the kept decoding stands, step
    // onto one of the next chain's marks; from there on the next chain's
    // output is kept, up to where that chain stands.
    std::uint64_t bitPos = chain[0].bitPos;
    std::uint8_t* outNext = chain[0].outNext;
    for (unsigned k = 1; k < N; ++k) {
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

}  // namespace

template <typename Table>
SegmentResult DecodeSegmentSplit(const Table& table, const std::uint8_t* in, std::uint64_t start, std::uint64_t end,
                                 std::uint8_t* out, std::uint8_t* scratch, unsigned chains) {
    assert(chains == kChains || chains == kFewChains);
    return chains == kFewChains ? Split<kFewChains>(table, in, start, end, out, scratch)
                                : Split<kChains>(table, in, start, end, out, scratch);
}

template SegmentResult DecodeSegmentSplit(const DecodeTable&, const std::uint8_t*, std::uint64_t, std::uint64_t,
                                          std::uint8_t*, std::uint8_t*, unsigned);
template SegmentResult DecodeSegmentSplit(const NarrowDecodeTable&, const std::uint8_t*, std::uint64_t, std::uint64_t,
                                          std::uint8_t*, std::uint8_t*, unsigned);
template SegmentResult DecodeSegmentSplit(const SmallDecodeTable&, const std::uint8_t*, std::uint64_t, std::uint64_t,
                                          std::uint8_t*, std::uint8_t*, unsigned);

}  // namespace unvlz
