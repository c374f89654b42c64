#include "decoder/stretch_decoder.h"

#include <algorithm>

#include "decoder/blind_start.h"
#include "decoder/split_segment.h"
#include "decoder/table_chain.h"

namespace unvlz {

StretchResult DecodeStretch(const vlz::DecoderTree& tree, const DecodeTable& table, const std::uint8_t* in,
                            std::uint64_t start, std::uint64_t stop, std::size_t most, std::uint8_t* out,
                            std::uint8_t* scratch) {
    // The margin holds the longest code, so a long code is walked here.
    const CodeSteps steps = CodeSteps::WalkLongCodes(table, tree);
    std::uint64_t pos = start;
    std::uint8_t* o = out;
    std::uint8_t* const end = out + most;
    while (pos < stop && o < end) {
        // Whole split segments by the chains, while the span and the room last.
        if (stop - pos >= kSegmentBits && static_cast<std::size_t>(end - o) >= kSegmentBits + kSegmentWriteSlack) {
            const SegmentResult s = DecodeSegmentSplit(table, in, pos, pos + kSegmentBits, o, scratch);
            if (s.produced != 0) {
                pos = s.bitPos;
                o += s.produced;
                continue;
            }
        } else if (stop - pos > kRoundBits && static_cast<std::size_t>(end - o) >= kRoundOutput + kEntryStoreBytes) {
            // Then one chain, round by round: a round starting below
            // stop - kRoundBits ends below stop, and leaves room behind it.
            TableChain chain{in, pos, o};
            while (chain.bitPos < stop - kRoundBits && chain.outNext + kRoundOutput + kEntryStoreBytes <= end &&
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
    std::uint64_t from = 0;
    if (index > 0) {
        blind->Note(CodeSteps::WalkLongCodes(plan.table, plan.tree), in.get(), 0, out.get());
        from = blind->bitPos;
        produced = blind->produced;
    }
    // A code is at least one bit, so the blind decoding makes at most a
    // byte per bit: what is left of `bits` bounds the rest, and `out`
    // holds it.
    const StretchResult r = DecodeStretch(plan.tree, plan.table, in.get(), from, bits, bits - std::min(from, bits),
                                          out.get() + produced, scratch.get());
    produced += r.produced;
    end = r.bitPos;
    state = State::Decoded;
}

}  // namespace unvlz
