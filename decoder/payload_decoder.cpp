#include "decoder/payload_decoder.h"

#include <algorithm>
#include <vector>

namespace unvlz {
namespace {

constexpr std::size_t kBlock = 256 * 1024;

// Hands out payload bits, lowest bit of each byte first.
class BitSource {
public:
    explicit BitSource(ByteSource& source) : source_(source), buffer_(kBlock) {}

    // The next bit, or -1 when the payload is used up.
    int Next() {
        if (bitPosition_ == 0) {
            if (next_ == filled_) {
                filled_ = source_.Read(buffer_);
                next_ = 0;
                if (filled_ == 0) return -1;
            }
            current_ = static_cast<std::uint8_t>(buffer_[next_++]);
        }
        const int bit = (current_ >> bitPosition_) & 1;
        bitPosition_ = (bitPosition_ + 1) & 7;
        return bit;
    }

private:
    ByteSource& source_;
    std::vector<std::byte> buffer_;
    std::size_t filled_ = 0;
    std::size_t next_ = 0;
    std::uint8_t current_ = 0;
    unsigned bitPosition_ = 0;
};

}  // namespace

DecodeResult DecodePayload(const vlz::DecoderTree& tree, std::uint64_t size, ByteSource& payload, ByteSink& output) {
    if (size == 0) return DecodeResult::Complete;
    if (tree.rootIndex == 0) return DecodeResult::NoTree;

    std::vector<std::byte> block;
    block.reserve(kBlock);
    const auto& root = tree.nodes[tree.rootIndex];
    if (root.IsLeaf()) {
        // One value only: it has the empty code and needs no payload bit.
        block.assign(kBlock, static_cast<std::byte>(root.symbol));
        for (std::uint64_t left = size; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlock));
            output.Write(std::span(block).first(n));
            left -= n;
        }
        return DecodeResult::Complete;
    }

    BitSource bits(payload);
    for (std::uint64_t produced = 0; produced < size; ++produced) {
        std::int16_t n = tree.rootIndex;
        while (!tree.nodes[n].IsLeaf()) {
            const int bit = bits.Next();
            if (bit < 0) {
                output.Write(block);
                return DecodeResult::Truncated;
            }
            n = bit ? tree.nodes[n].left : tree.nodes[n].right;
        }
        block.push_back(static_cast<std::byte>(tree.nodes[n].symbol));
        if (block.size() == kBlock) {
            output.Write(block);
            block.clear();
        }
    }
    output.Write(block);
    return DecodeResult::Complete;
}

}  // namespace unvlz
