#include "decoder/stretch_decoder.h"

#include <algorithm>
#include <memory>
#include <type_traits>

#include "decoder/blind_start.h"
#include "decoder/split_segment.h"
#include "decoder/table_chain.h"

namespace unvlz {

namespace {

// A stretch shorter than this many bytes to make is decoded by the wide
// table whatever its codes: building a narrow one would cost more.
constexpr std::size_t kNarrowTableFrom = 16 * 1024;

// The narrow table serves codes too long on average for the wide one, and
// the segments over it split into fewer chains (split_segment.h).
template <typename Table>
StretchResult DecodeStretchBy(const vlz::DecoderTree& tree, const Table& table, const std::uint8_t* in,
                              std::uint64_t start, std::uint64_t stop, std::size_t most, std::uint8_t* out,
                              std::uint8_t* scratch) {
    constexpr unsigned kBitsPerRound = kRoundBitsOf<Table>;
    constexpr unsigned kSplitChains = std::is_same_v<Table, DecodeTable> ? kChains : kFewChains;
    // The margin holds the longest code, so a long code is walked here.
    const auto steps = CodeStepsOf<Table>::WalkLongCodes(table, tree);
    std::uint64_t pos = start;
    std::uint8_t* o = out;
    std::uint8_t* const end = out + most;
    while (pos < stop && o < end) {
        // Split segments by the chains, while the span and the room last: a
        // segment makes no more bytes than it has bits. The last ones of the
        // span are shorter, down to the least a segment may hold.
        const std::uint64_t room = static_cast<std::uint64_t>(end - o);
        const std::uint64_t segment =
            std::min({kSegmentBits, stop - pos, room > kSegmentWriteSlack ? room - kSegmentWriteSlack : 0});
        if (segment >= kMinSegmentBits) {
            const SegmentResult s = DecodeSegmentSplit(table, in, pos, pos + segment, o, scratch, kSplitChains);
            if (s.produced != 0) {
                pos = s.bitPos;
                o += s.produced;
                continue;
            }
        } else if (stop - pos > kBitsPerRound && static_cast<std::size_t>(end - o) >= kRoundOutput + kEntryStoreBytes) {
            // Then one chain, round by round: a round starting below
            // stop - kBitsPerRound ends below stop, and leaves room behind it.
            TableChain chain{in, pos, o};
            while (chain.bitPos < stop - kBitsPerRound && chain.outNext + kRoundOutput + kEntryStoreBytes <= end &&
                   chain.Round(table)) {
            }
            if (chain.outNext != o) {
                pos = chain.bitPos;
                o = chain.outNext;
                continue;
            }
        }
        steps.Take(in, pos, *o++);
    }
    return {static_cast<std::size_t>(o - out), pos};
}

}  // namespace

StretchResult DecodeStretch(const vlz::DecoderTree& tree, const DecodeTable& table, const std::uint8_t* in,
                            std::uint64_t start, std::uint64_t stop, std::size_t most, std::uint8_t* out,
                            std::uint8_t* scratch) {
    if (WideTablePays(MeasureCodes(tree))) return DecodeStretchBy(tree, table, in, start, stop, most, out, scratch);
    // Codes too long on average for the wide table to pay: a narrow one is
    // built for the stretch, in about 12 us against the millisecond or so a
    // whole stretch of such codes takes; a short one keeps the wide table.
    if (most < kNarrowTableFrom) return DecodeStretchBy(tree, table, in, start, stop, most, out, scratch);
    const auto narrow = std::make_unique_for_overwrite<NarrowDecodeTable>();
    BuildDecodeTable(tree, *narrow);
    return DecodeStretchBy(tree, *narrow, in, start, stop, most, out, scratch);
}

StretchPlan PlanStretches(const vlz::DecoderTree& tree, const DecodeTable& table, std::uint64_t payloadLength,
                          std::size_t stretchBytes) {
    const std::uint64_t covered = payloadLength > kStretchMargin ? payloadLength - kStretchMargin : 0;
    std::uint64_t count = (covered + stretchBytes - 1) / stretchBytes;
    // A last stretch shorter than its window is left to the one-thread road
    // too: its marks would be noted past what was read.
    if (count > 1 && covered - (count - 1) * stretchBytes < kMinStretchBytes) --count;
    return {tree, table, stretchBytes, covered, count};
}

void Stretch::Decode(const StretchPlan& plan, const vlz::ReadAt& payload, std::uint64_t index, bool skip) {
    stretch = index;
    bits = plan.Bits(index);
    produced = 0;
    end = 0;
    state = State::Skipped;
    if (skip) return;
    const std::size_t want = static_cast<std::size_t>(bits / 8) + kStretchMargin;
    state = State::Short;
    if (payload(plan.BeginByte(index), std::as_writable_bytes(std::span(in.get(), want))) != want) return;
    if (WideTablePays(MeasureCodes(plan.tree))) {
        DecodeBlind(plan, plan.table);
    } else {
        if (narrowTree != &plan.tree) {
            BuildDecodeTable(plan.tree, *narrow);
            narrowTree = &plan.tree;
        }
        DecodeBlind(plan, *narrow);
    }
    state = State::Decoded;
}

// Decodes the stretch read into `in` blind from its first bit, noting marks
// first (the first stretch starts true and needs none).
template <typename Table>
void Stretch::DecodeBlind(const StretchPlan& plan, const Table& table) {
    std::uint64_t from = 0;
    if (stretch > 0) {
        blind->Note(CodeStepsOf<Table>::WalkLongCodes(table, plan.tree), in.get(), 0, out.get());
        from = blind->bitPos;
        produced = blind->produced;
    }
    // A code is at least one bit, so the blind decoding makes at most a
    // byte per bit: what is left of `bits` bounds the rest, and `out`
    // holds it.
    const StretchResult r = DecodeStretchBy(plan.tree, table, in.get(), from, bits, bits - std::min(from, bits),
                                            out.get() + produced, scratch.get());
    produced += r.produced;
    end = r.bitPos;
}

}  // namespace unvlz
