#include "decoder/stretch_decoder.h"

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

}  // namespace unvlz
