#pragma once
// What the fuzz targets share: a payload source that hands its bytes out in
// uneven pieces, a plain bit-by-bit reference decoder to hold the real one
// against, and a check that stops a run when an invariant breaks.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "decoder/payload_decoder.h"
#include "encoder/coding_tree.h"

namespace fuzzing {

// A broken invariant is a finding: say which, and abort so libFuzzer keeps
// the input.
#define FUZZ_CHECK(condition)                                                                    \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (0)

// Hands out `bytes` in pieces of `piece` bytes (the last one shorter), so
// buffer boundaries fall at different places for different inputs.
class PiecewiseSource : public unvlz::ByteSource {
public:
    PiecewiseSource(std::span<const std::uint8_t> bytes, std::size_t piece)
        : bytes_(bytes), piece_(std::max<std::size_t>(piece, 1)) {}

    std::size_t Read(std::span<std::byte> buffer) override {
        const std::size_t n = std::min({buffer.size(), piece_, bytes_.size() - used_});
        std::copy_n(reinterpret_cast<const std::byte*>(bytes_.data()) + used_, n, buffer.data());
        used_ += n;
        return n;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t piece_;
    std::size_t used_ = 0;
};

// The decoding rule at its plainest: one bit at a time, lowest bit of each
// payload byte first, a 1 bit to the left child, until a leaf.
class ReferenceDecoder {
public:
    ReferenceDecoder(const vlz::DecoderTree& tree, std::span<const std::uint8_t> payload)
        : tree_(tree), payload_(payload) {}

    // The next restored byte, or -1 when the payload ends inside a code.
    int Next() {
        std::int16_t n = tree_.rootIndex;
        while (!tree_.nodes[n].IsLeaf()) {
            if (bit_ == payload_.size() * 8) return -1;
            const int b = (payload_[bit_ >> 3] >> (bit_ & 7)) & 1;
            ++bit_;
            n = b ? tree_.nodes[n].left : tree_.nodes[n].right;
        }
        return tree_.nodes[n].symbol;
    }

private:
    const vlz::DecoderTree& tree_;
    std::span<const std::uint8_t> payload_;
    std::size_t bit_ = 0;
};

// Every node below the root is reached exactly once, leaves are the nodes
// 1..n in ascending byte order, and merged nodes only point downwards.
template <typename Tree>
void CheckTreeShape(const Tree& tree, const std::uint8_t* weights) {
    int leaves = 0;
    for (int v = 0; v < 256; ++v) leaves += weights[v] != 0;
    FUZZ_CHECK(tree.leafCount == leaves);
    FUZZ_CHECK(tree.rootIndex == (leaves == 0 ? 0 : 2 * leaves - 1));
    int previous = -1;
    for (int i = 1; i <= leaves; ++i) {
        FUZZ_CHECK(tree.nodes[i].IsLeaf());
        FUZZ_CHECK(tree.nodes[i].symbol > previous);
        previous = tree.nodes[i].symbol;
    }
    std::vector<int> reached(static_cast<std::size_t>(tree.rootIndex) + 1, 0);
    for (int i = leaves + 1; i <= tree.rootIndex; ++i) {
        const auto& node = tree.nodes[i];
        FUZZ_CHECK(node.left > 0 && node.left < i && node.right > 0 && node.right < i && node.left != node.right);
        ++reached[node.left];
        ++reached[node.right];
    }
    for (int i = 1; i < tree.rootIndex; ++i) FUZZ_CHECK(reached[i] == 1);
}

}  // namespace fuzzing
