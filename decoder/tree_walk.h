#pragma once
// The decoding rule at its plainest, bit by bit: from the root, a 1 bit
// steps to the left child and a 0 bit to the right, until a leaf. Every fast
// loop of the decoder gives way to this walk where it cannot go on (the
// payload's last bytes, a code longer than the table), and the table itself
// is checked against it, so it is the one walk there is.

#include <cstdint>

#include "encoder/coding_tree.h"

namespace unvlz {

// The longest code any tree can have, damaged tables included: 256 leaves
// make a tree at most 255 deep.
inline constexpr unsigned kLongestCodeBits = 255;

// Walks from the root, taking each bit from `nextBit()`: 1 or 0, or -1 when
// there is no bit left. Gives the leaf reached, or 0 when the bits ran out
// inside the code. The tree has at least two leaves.
template <typename NextBit>
inline std::int16_t WalkTree(const vlz::DecoderTree& tree, NextBit&& nextBit) {
    std::int16_t n = tree.rootIndex;
    while (!tree.nodes[n].IsLeaf()) {
        const int bit = nextBit();
        if (bit < 0) return 0;
        n = bit ? tree.nodes[n].left : tree.nodes[n].right;
    }
    return n;
}

// The bit at `bitPos` of `in`, moving `bitPos` past it: for a walk over bits
// held in memory, where the caller has worked out that the code ends inside
// what was read.
inline int BitAt(const std::uint8_t* in, std::uint64_t& bitPos) {
    const int bit = (in[bitPos >> 3] >> (bitPos & 7)) & 1;
    ++bitPos;
    return bit;
}

}  // namespace unvlz
