#include "decoder/decode_table.h"

namespace unvlz {
namespace {

// Walks from the root with the low `available` bits of `bits`. Gives the leaf
// reached and the bits used, or 0 when the bits run out first.
std::int16_t Walk(const vlz::DecoderTree& tree, std::uint32_t bits, unsigned available, unsigned& used) {
    std::int16_t n = tree.rootIndex;
    used = 0;
    while (!tree.nodes[n].IsLeaf()) {
        if (used == available) return 0;
        n = ((bits >> used) & 1) ? tree.nodes[n].left : tree.nodes[n].right;
        ++used;
    }
    return n;
}

}  // namespace

void BuildDecodeTable(const vlz::DecoderTree& tree, DecodeTable& table) {
    for (std::uint32_t i = 0; i < kTableSize; ++i) {
        std::uint32_t symbols = 0;
        unsigned consumed = 0;
        unsigned count = 0;
        table.single[i] = 0;
        while (count < 3) {
            unsigned used = 0;
            const std::int16_t leaf = Walk(tree, i >> consumed, kTableBits - consumed, used);
            if (leaf == 0) break;
            symbols |= std::uint32_t{tree.nodes[leaf].symbol} << (8 * count);
            if (count == 0) table.single[i] = SingleEntry(tree.nodes[leaf].symbol, used);
            consumed += used;
            ++count;
        }
        table.multi[i] = MultiEntry(symbols, count, consumed);
    }
}

bool AllCodesAreBytes(const vlz::DecoderTree& tree, std::array<std::uint8_t, 256>& byteMap) {
    if (tree.leafCount != 256) return false;
    for (std::uint32_t code = 0; code < 256; ++code) {
        unsigned used = 0;
        const std::int16_t leaf = Walk(tree, code, 8, used);
        if (leaf == 0 || used != 8) return false;
        byteMap[code] = tree.nodes[leaf].symbol;
    }
    return true;
}

}  // namespace unvlz
