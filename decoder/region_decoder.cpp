/*
 * Decodes payload bits held in memory by the fastest means that still fits, down to one code at a
 * time. DecodeRegion tries split segments, then a single chain, then DecodeOne; NoteBoundaries
 * uses DecodeOne alone, because it must see where each code starts. Positions move on by whole
 * codes, so each step begins on a code boundary.
 */
#include "decoder/region_decoder.h"

#include "decoder/split_segment.h"
#include "decoder/table_chain.h"

namespace unvlz {

std::uint8_t DecodeOne(const vlz::DecoderTree& tree, const DecodeTable& table, const std::uint8_t* in,
                       std::uint64_t& position) {
    const std::uint16_t e = SingleAt(table, in, position);
    // Length 0 marks a code the table cannot hold. The position has not moved yet, so the tree
    // walk starts again at the code's first bit.
    if (SingleLength(e) != 0) {
        position += SingleLength(e);
        return SingleSymbol(e);
    }
    std::int16_t n = tree.rootIndex;
    while (!tree.nodes[n].IsLeaf()) {
        const int bit = (in[position >> 3] >> (position & 7)) & 1;
        ++position;
        n = bit ? tree.nodes[n].left : tree.nodes[n].right;
    }
    return tree.nodes[n].symbol;
}

RegionResult DecodeRegion(const vlz::DecoderTree& tree, const DecodeTable& table, const std::uint8_t* in,
                          std::uint64_t start, std::uint64_t stop, std::size_t most, std::uint8_t* out,
                          std::uint8_t* scratch) {
    std::uint64_t pos = start;
    std::uint8_t* o = out;
    std::uint8_t* const end = out + most;
    while (pos < stop && o < end) {
        // Whole segments by the chains, while the region and the room last.
        if (stop - pos >= kSegmentBits && static_cast<std::size_t>(end - o) >= kSegmentBits + kSegmentWriteSlack) {
            const SegmentResult s = DecodeSegmentSplit(table, in, pos, pos + kSegmentBits, o, scratch);
            // Nothing produced means the chains could not go on from here; DecodeOne below then
            // takes one code, so the loop still advances.
            if (s.produced != 0) {
                pos = s.bitPos;
                o += s.produced;
                continue;
            }
        } else if (stop - pos > kRoundBits && static_cast<std::size_t>(end - o) >= kRoundOutput + kEntryStoreBytes) {
            // Then one chain, round by round: a round starting below
            // stop - kRoundBits ends below stop, and leaves room behind it.
            TableChain chain{in, pos, o};
            // The subtraction cannot wrap: the branch is entered only with more than kRoundBits
            // left before stop.
            while (chain.bitPos < stop - kRoundBits && chain.outNext + kRoundOutput + kEntryStoreBytes <= end &&
                   chain.Round(table)) {
            }
            if (chain.outNext != o) {
                pos = chain.bitPos;
                o = chain.outNext;
                continue;
            }
        }
        *o++ = DecodeOne(tree, table, in, pos);
    }
    return {static_cast<std::size_t>(o - out), pos};
}

void NoteBoundaries(const vlz::DecoderTree& tree, const DecodeTable& table, const std::uint8_t* in, BlindMarks& marks,
                    std::uint8_t* out) {
    marks.marks.fill(0);
    std::uint64_t pos = 0;
    std::size_t made = 0;
    while (pos < kMarkWindow) {
        // With codes of 3 and 5 bits first, marks[0] = 1, marks[3] = 2 and marks[8] = 3. The last
        // code may start at bit 4095 and end past the window.
        marks.marks[pos] = static_cast<std::uint32_t>(made) + 1;
        out[made++] = DecodeOne(tree, table, in, pos);
    }
    marks.position = pos;
    marks.produced = made;
}

}  // namespace unvlz
