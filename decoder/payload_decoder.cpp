#include "decoder/payload_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "decoder/decode_table.h"
#include "decoder/table_chain.h"
#include "decoder/split_segment.h"
#include "host/byte_map.h"

namespace unvlz {
namespace {

constexpr std::size_t kBlock = 256 * 1024;

// The payload, read from its source block by block, and a bit position in it.
// Bits are taken from the lowest bit of each byte up.
class PayloadBits {
public:
    explicit PayloadBits(ByteSource& source)
        : source_(source), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlock)) {}

    // Bytes from the current position (a partly used byte counts) to the end
    // of what has been read.
    std::size_t Available() const { return filled_ - (position_ >> 3); }
    bool Exhausted() const { return exhausted_; }

    // Moves the unused bytes to the front and reads more behind them. False
    // when the source had nothing more.
    bool Refill() {
        if (exhausted_) return false;
        const std::size_t keep = Available();
        std::memmove(buffer_.get(), buffer_.get() + (position_ >> 3), keep);
        dropped_ += position_ >> 3;
        position_ &= 7;
        const std::size_t got = source_.Read(std::as_writable_bytes(std::span(buffer_.get(), kBlock)).subspan(keep));
        filled_ = keep + got;
        if (got == 0) exhausted_ = true;
        return got != 0;
    }

    // The next bit, or -1 when the payload has no bit left.
    int Next() {
        if (position_ == filled_ * 8 && !Refill()) return -1;
        const int bit = (buffer_[position_ >> 3] >> (position_ & 7)) & 1;
        ++position_;
        return bit;
    }

    const std::uint8_t* data() const { return buffer_.get(); }
    std::size_t filled() const { return filled_; }
    std::uint64_t& position() { return position_; }
    // Bits taken from the start of the payload, the moved-out bytes included.
    std::uint64_t Used() const { return dropped_ * 8 + position_; }

private:
    ByteSource& source_;
    // Left uninitialised: pages a small payload never reaches cost nothing.
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t filled_ = 0;
    std::uint64_t position_ = 0;  // in bits from the buffer's start
    std::uint64_t dropped_ = 0;   // payload bytes moved out of the buffer's front
    bool exhausted_ = false;
};

// One code by the tree, bit by bit: the reference decoder, used for the last
// bytes of the payload, for codes longer than the table, and wherever the fast
// loop cannot prove it has room. False when the payload ends inside the code.
bool DecodeOneByTree(const vlz::DecoderTree& tree, PayloadBits& bits, std::uint8_t& symbol) {
    std::int16_t n = tree.rootIndex;
    while (!tree.nodes[n].IsLeaf()) {
        const int bit = bits.Next();
        if (bit < 0) return false;
        n = bit ? tree.nodes[n].left : tree.nodes[n].right;
    }
    symbol = tree.nodes[n].symbol;
    return true;
}

// Decodes by one table chain while `room` allows a whole round and the read
// payload a whole refill; stops early at a long code. Gives the bytes written.
std::size_t DecodeFast(const DecodeTable& table, PayloadBits& bits, std::uint8_t* out, std::size_t room) {
    const std::uint8_t* const in = bits.data();
    if (bits.Available() < 16 || room < kRoundOutput) return 0;
    TableChain chain = TableChain::At(in, bits.position(), out);
    const std::uint64_t inLimit = (static_cast<std::uint64_t>(bits.filled()) - 8) * 8;
    std::uint8_t* const outLimit = out + room - kRoundOutput;
    while (chain.pos < inLimit && chain.o <= outLimit && chain.Round(table)) {
    }
    bits.position() = chain.Position();
    return static_cast<std::size_t>(chain.o - out);
}

void WriteRepeated(std::uint8_t symbol, std::uint64_t size, ByteSink& output) {
    std::vector<std::byte> block(static_cast<std::size_t>(std::min<std::uint64_t>(size, kBlock)),
                                 static_cast<std::byte>(symbol));
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        output.Write(std::span(block).first(n));
        left -= n;
    }
}

// Every code is one whole payload byte: substitute byte for byte.
DecodeResult DecodeBytes(const std::array<std::uint8_t, 256>& byteMap, std::uint64_t size, ByteSource& payload,
                         ByteSink& output) {
    std::vector<std::byte> block(kBlock);
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlock));
        // A source may hand out fewer bytes than asked; only none is the end.
        const std::size_t got = payload.Read(std::span(block).first(want));
        if (got == 0) return DecodeResult::Truncated;
        auto* b = reinterpret_cast<std::uint8_t*>(block.data());
        host::MapBytes(byteMap, b, b, got);
        output.Write(std::span(block).first(got));
        left -= got;
    }
    return DecodeResult::Complete;
}

}  // namespace

DecodeResult DecodePayload(const vlz::DecoderTree& tree, std::uint64_t size, ByteSource& payload, ByteSink& output,
                           std::uint64_t* bitsUsed, unsigned firstBit) {
    std::uint64_t ignored = 0;
    std::uint64_t& endBit = bitsUsed ? *bitsUsed : ignored;
    endBit = 0;
    if (size == 0) return DecodeResult::Complete;
    if (tree.rootIndex == 0) return DecodeResult::NoTree;
    const auto& root = tree.nodes[tree.rootIndex];
    if (root.IsLeaf()) {
        // One value only: it has the empty code and needs no payload bit.
        WriteRepeated(root.symbol, size, output);
        return DecodeResult::Complete;
    }
    std::array<std::uint8_t, 256> byteMap{};
    // Byte codes keep every code on a byte boundary: no decoding goes on
    // from inside a byte there.
    if (AllCodesAreBytes(tree, byteMap) && firstBit == 0) {
        endBit = size * 8;
        return DecodeBytes(byteMap, size, payload, output);
    }

    auto table = std::make_unique<DecodeTable>();
    BuildDecodeTable(tree, *table);
    PayloadBits bits(payload);
    if (firstBit != 0) {
        if (!bits.Refill()) return DecodeResult::Truncated;
        bits.position() = firstBit;
    }
    // One pass adds at most kSegmentBits + 16 bytes (a segment) or the room
    // it was given; the block is written out once it holds kBlock bytes.
    // Uninitialised, so a small file touches only the pages it uses.
    constexpr std::size_t kBlockBytes = kBlock + kSegmentBits + 64;
    const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockBytes);
    const auto scratch = std::make_unique_for_overwrite<std::uint8_t[]>(kSegmentBits + 16 * kChains);
    const std::size_t capacity = kBlockBytes - 8;
    std::size_t used = 0;
    for (std::uint64_t left = size; left > 0;) {
        // Refill only once less than a segment is left: the unused bytes are
        // moved to the front, and moving little keeps that copy cheap.
        if (bits.Available() < kSegmentBits / 8 + 64 && !bits.Exhausted()) bits.Refill();
        std::size_t made = 0;
        if (left >= kSegmentBits + 64 && bits.Available() >= kSegmentBits / 8 + 32) {
            const std::uint64_t start = bits.position();
            const SegmentResult segment =
                DecodeSegmentSplit(*table, bits.data(), start, start + kSegmentBits, block.get() + used, scratch.get());
            bits.position() = segment.position;
            made = segment.produced;
        } else {
            const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(left, capacity - used));
            made = DecodeFast(*table, bits, block.get() + used, room);
        }
        if (made == 0) {
            // The tables could not go on here: the payload's last bytes, or a
            // code longer than the table. The tree takes one code, checked.
            if (!DecodeOneByTree(tree, bits, block[used])) {
                output.Write(std::as_bytes(std::span(block.get(), used)));
                return DecodeResult::Truncated;
            }
            made = 1;
        }
        used += made;
        left -= made;
        if (used >= kBlock || left == 0) {
            output.Write(std::as_bytes(std::span(block.get(), used)));
            used = 0;
        }
    }
    endBit = bits.Used();
    return DecodeResult::Complete;
}

}  // namespace unvlz
