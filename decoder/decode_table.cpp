#include "decoder/decode_table.h"

#include <algorithm>
#include <cassert>

#include "decoder/tree_walk.h"

namespace unvlz {
namespace {

// Gives every value whose low `depth` bits are `code` the first code of the
// subtree at `n`, down to the table's bits deep.
template <unsigned Bits>
void FillSingle(const vlz::DecoderTree& tree, std::int16_t n, std::uint32_t code, unsigned depth,
                DecodeTableOf<Bits>& table) {
    const auto& node = tree.nodes[n];
    if (node.IsLeaf()) {
        for (std::uint32_t v = code; v < table.kEntries; v += std::uint32_t{1} << depth)
            table.single[v] = SingleEntry(node.symbol, depth);
        return;
    }
    if (depth == Bits) return;
    FillSingle(tree, node.left, code | (std::uint32_t{1} << depth), depth + 1, table);
    FillSingle(tree, node.right, code, depth + 1, table);
}

}  // namespace

template <unsigned Bits>
void BuildDecodeTable(const vlz::DecoderTree& tree, DecodeTableOf<Bits>& table) {
    assert(tree.rootIndex != 0 && !tree.nodes[tree.rootIndex].IsLeaf());
    // The first code of every value: a leaf at depth d <= Bits owns the
    // 2^(Bits - d) values whose low d bits are its code. Values whose
    // path runs past the table's bits keep the long-code entry, 0.
    table.single.fill(0);
    FillSingle(tree, tree.rootIndex, 0, 0, table);
    // Then up to three codes: after the first code's bits, the rest of the
    // value, with zero bits shifted in above, starts the next code. That
    // code's entry stands for the true bits only where it ends within them.
    for (std::uint32_t i = 0; i < table.kEntries; ++i) {
        std::uint32_t symbols = 0;
        unsigned consumed = 0;
        unsigned count = 0;
        std::uint32_t inner = 0;
        while (count < 3) {
            const std::uint16_t e = table.single[i >> consumed];
            const unsigned length = SingleLength(e);
            if (length == 0 || consumed + length > Bits) break;
            if (count > 0) inner |= consumed << (4 * (count - 1));
            symbols |= std::uint32_t{SingleSymbol(e)} << (8 * count);
            consumed += length;
            ++count;
        }
        table.multi[i] = MultiEntry(symbols, count, consumed);
        table.inner[i] = static_cast<std::uint8_t>(inner);
    }
}

template void BuildDecodeTable(const vlz::DecoderTree&, DecodeTable&);
template void BuildDecodeTable(const vlz::DecoderTree&, NarrowDecodeTable&);
template void BuildDecodeTable(const vlz::DecoderTree&, SmallDecodeTable&);

CodeLengths MeasureCodes(const vlz::DecoderTree& tree) {
    CodeLengths lengths{kLongestCodeBits, 0, 0};
    double weighted = 0, shares = 0;
    const auto walk = [&](const auto& self, std::int16_t n, unsigned depth) -> void {
        const auto& node = tree.nodes[n];
        if (!node.IsLeaf()) {
            self(self, node.left, depth + 1);
            self(self, node.right, depth + 1);
            return;
        }
        lengths.shortest = std::min(lengths.shortest, depth);
        lengths.longest = std::max(lengths.longest, depth);
        const double share = std::max(0.0, static_cast<double>(node.weight) - 1);
        weighted += share * depth;
        shares += share;
    };
    walk(walk, tree.rootIndex, 0);
    lengths.mean = shares > 0 ? weighted / shares : 0;
    return lengths;
}

bool AllCodesAreBytes(const vlz::DecoderTree& tree, std::array<std::uint8_t, 256>& byteMap) {
    if (tree.leafCount != 256) return false;
    for (std::uint32_t code = 0; code < 256; ++code) {
        // The code's eight bits, lowest first, and no more: the walk must end
        // on a leaf exactly with the eighth.
        unsigned used = 0;
        const std::int16_t leaf =
            WalkTree(tree, [&] { return used == 8 ? -1 : static_cast<int>((code >> used++) & 1); });
        if (leaf == 0 || used != 8) return false;
        byteMap[code] = tree.nodes[leaf].symbol;
    }
    return true;
}

}  // namespace unvlz
