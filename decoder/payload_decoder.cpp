#include "decoder/payload_decoder.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "decoder/bit_reader.h"
#include "decoder/decode_table.h"
#include "decoder/split_segment.h"
#include "decoder/table_chain.h"
#include "decoder/tree_walk.h"
#include "host/byte_map.h"

namespace unvlz {
namespace {

// The margins of the fast paths, in bytes unless said otherwise.
//
// Refill once less than a whole split segment is read ahead of the
// position (its bits, the byte its start shares, and what it reads past its
// end): a refill moves the rest to the front, and moving little keeps that
// copy cheap.
constexpr std::size_t kRefillBelow = kSegmentBits / 8 + 1 + kSegmentReadBytes;
// Below this much payload read ahead, the tree walk finishes the bytes.
constexpr std::size_t kFastMinBytes = 2 * kLoadBytes;
static_assert(kFastMinBytes > kLoadBytes, "a single chain has a load's bytes and more");
// The output buffer: a chunk before it is written out, and the most one pass
// adds on top (a split segment's bytes and its slack, or a chain's room).
constexpr std::size_t kOutputBytes = kChunkBytes + kSegmentBits + kSegmentWriteSlack;
// A single chain's room ends this far short of the buffer, for the store of
// its last entry.
constexpr std::size_t kChainStoreSlack = kEntryStoreBytes;
// From this many bytes to restore on, the wide table decodes the payload
// where it pays (decode_table.h), the narrow one elsewhere; below, the small
// table does where its codes fit it, since there building a table costs more
// than its width wins back (the wide table costs about 40 us more than the
// narrow one to build, the narrow one about 9 us more than the small one).
constexpr std::uint64_t kLargeTablesFrom = 64 * 1024;

// The payload, read from its source chunk by chunk, and a bit position in it.
// Bits are taken from the lowest bit of each byte up.
class PayloadBits {
public:
    explicit PayloadBits(ByteSource& source)
        : source_(source), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kChunkBytes)) {}

    // Bytes from the current position (a partly used byte counts) to the end
    // of what has been read.
    std::size_t Available() const { return filled_ - (bitPos_ >> 3); }
    bool Exhausted() const { return exhausted_; }

    // Moves the unused bytes to the front and reads more behind them. False
    // when the source had nothing more.
    bool Refill() {
        if (exhausted_) return false;
        const std::size_t keep = Available();
        std::memmove(buffer_.get(), buffer_.get() + (bitPos_ >> 3), keep);
        dropped_ += bitPos_ >> 3;
        bitPos_ &= 7;
        const std::size_t got =
            source_.Read(std::as_writable_bytes(std::span(buffer_.get(), kChunkBytes)).subspan(keep));
        filled_ = keep + got;
        if (got == 0) exhausted_ = true;
        return got != 0;
    }

    // The next bit, or -1 when the payload has no bit left.
    int Next() {
        if (bitPos_ == filled_ * 8 && !Refill()) return -1;
        const int bit = (buffer_[bitPos_ >> 3] >> (bitPos_ & 7)) & 1;
        ++bitPos_;
        return bit;
    }

    const std::uint8_t* data() const { return buffer_.get(); }
    std::size_t filled() const { return filled_; }
    std::uint64_t BitPos() const { return bitPos_; }
    // Moves on to `bitPos`, where a fast loop stopped: never past what was read.
    void MoveTo(std::uint64_t bitPos) {
        assert(bitPos >= bitPos_ && bitPos <= std::uint64_t{filled_} * 8);
        bitPos_ = bitPos;
    }
    // Bits taken from the start of the payload, the moved-out bytes included.
    std::uint64_t Used() const { return dropped_ * 8 + bitPos_; }

private:
    ByteSource& source_;
    // Left uninitialised: pages a small payload never reaches cost nothing.
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t filled_ = 0;
    std::uint64_t bitPos_ = 0;   // from the buffer's start
    std::uint64_t dropped_ = 0;  // payload bytes moved out of the buffer's front
    bool exhausted_ = false;
};

// One code by the tree walk, checked bit by bit: used for the last bytes of
// the payload, for codes longer than the table, and wherever the fast loop
// cannot prove it has room. False when the payload ends inside the code.
bool DecodeOneByTree(const vlz::DecoderTree& tree, PayloadBits& bits, std::uint8_t& symbol) {
    const std::int16_t leaf = WalkTree(tree, [&] { return bits.Next(); });
    if (leaf == 0) return false;
    symbol = tree.nodes[leaf].symbol;
    return true;
}

// Decodes by one table chain while `room` allows a whole round and the read
// payload a whole refill; stops early at a long code. Gives the bytes written.
template <typename Table>
std::size_t DecodeFast(const Table& table, PayloadBits& bits, std::uint8_t* out, std::size_t room) {
    if (bits.Available() < kFastMinBytes || room < kRoundOutput) return 0;
    TableChain chain{bits.data(), bits.BitPos(), out};
    // A round loads from below inLimit only, and begins with a whole round's
    // room ahead (its last store reaches a byte further: the caller's slack).
    const std::uint64_t inLimit = (static_cast<std::uint64_t>(bits.filled()) - kLoadBytes) * 8;
    std::uint8_t* const outLimit = out + room - kRoundOutput;
    while (chain.bitPos < inLimit && chain.outNext <= outLimit && chain.Round(table)) {
    }
    bits.MoveTo(chain.bitPos);
    return static_cast<std::size_t>(chain.outNext - out);
}

// The bits of the split segment to take from the position on, 0 for none:
// a whole one where the payload read ahead and the bytes still wanted allow
// it, else what they allow, down to the least a segment may hold. A segment
// makes a byte of a code at least `shortest` bits long, so it never makes
// more than `left` bytes.
std::uint64_t SegmentBitsAt(const PayloadBits& bits, std::uint64_t left, unsigned shortest) {
    // A segment loads below its end / 8 + kSegmentReadBytes.
    if (bits.filled() <= kSegmentReadBytes) return 0;
    const std::uint64_t readable = (static_cast<std::uint64_t>(bits.filled()) - kSegmentReadBytes) * 8;
    if (readable <= bits.BitPos()) return 0;
    std::uint64_t segment = std::min(kSegmentBits, readable - bits.BitPos());
    if (left < kSegmentBits) segment = std::min(segment, left * shortest);
    return segment >= kMinSegmentBits ? segment : 0;
}

// The payload decoded by `table`, with split segments where they fit.
template <typename Table>
DecodeResult DecodeByTable(const vlz::DecoderTree& tree, const Table& table, const CodeLengths& lengths,
                           std::uint64_t size, PayloadBits& bits, ByteSink& output) {
    // Bits for a split segment at the start (its codes are at least the
    // shortest long, and it may make no more bytes than wanted).
    const bool segments = size >= kMinSegmentBits / lengths.shortest;
    const unsigned chains = SegmentChains(lengths);
    // The output buffer is written out once it holds a chunk. An output too
    // short for a split segment needs a buffer of its own size at most, a
    // chain's round more, and no scratch. Uninitialised, so a small file
    // touches only the pages it uses.
    const std::size_t outputBytes = segments ? kOutputBytes
                                             : static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunkBytes)) +
                                                   kRoundOutput + kChainStoreSlack;
    const auto restored = std::make_unique_for_overwrite<std::uint8_t[]>(outputBytes);
    const auto scratch =
        std::make_unique_for_overwrite<std::uint8_t[]>(segments ? SegmentScratchBytes(kSegmentBits) : 0);
    const std::size_t capacity = outputBytes - kChainStoreSlack;
    std::size_t used = 0;
    for (std::uint64_t left = size; left > 0;) {
        if (bits.Available() < kRefillBelow && !bits.Exhausted()) bits.Refill();
        std::size_t made = 0;
        const std::uint64_t segment = segments ? SegmentBitsAt(bits, left, lengths.shortest) : 0;
        if (segment != 0) {
            const std::uint64_t start = bits.BitPos();
            const SegmentResult result = DecodeSegmentSplit(table, bits.data(), start, start + segment,
                                                            restored.get() + used, scratch.get(), chains);
            bits.MoveTo(result.bitPos);
            made = result.produced;
        } else {
            const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(left, capacity - used));
            made = DecodeFast(table, bits, restored.get() + used, room);
        }
        if (made == 0) {
            // The tables could not go on here: the payload's last bytes, or a
            // code longer than the table. The tree takes one code, checked.
            if (!DecodeOneByTree(tree, bits, restored[used])) {
                output.Write(std::as_bytes(std::span(restored.get(), used)));
                return DecodeResult::Truncated;
            }
            made = 1;
        }
        used += made;
        left -= made;
        if (used >= kChunkBytes || left == 0) {
            output.Write(std::as_bytes(std::span(restored.get(), used)));
            used = 0;
        }
    }
    return DecodeResult::Complete;
}

void WriteRepeated(std::uint8_t symbol, std::uint64_t size, ByteSink& output) {
    std::vector<std::byte> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunkBytes)),
                                 static_cast<std::byte>(symbol));
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        output.Write(std::span(chunk).first(n));
        left -= n;
    }
}

// Every code is one whole payload byte: substitute byte for byte.
DecodeResult DecodeBytes(const std::array<std::uint8_t, 256>& byteMap, std::uint64_t size, ByteSource& payload,
                         ByteSink& output) {
    std::vector<std::byte> chunk(kChunkBytes);
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunkBytes));
        // A source may hand out fewer bytes than asked; only none is the end.
        const std::size_t got = payload.Read(std::span(chunk).first(want));
        if (got == 0) return DecodeResult::Truncated;
        auto* b = reinterpret_cast<std::uint8_t*>(chunk.data());
        host::MapBytes(byteMap, b, b, got);
        output.Write(std::span(chunk).first(got));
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

    PayloadBits bits(payload);
    if (firstBit != 0) {
        if (!bits.Refill()) return DecodeResult::Truncated;
        bits.MoveTo(firstBit);
    }
    // Each table where it earns its cost.
    const CodeLengths lengths = MeasureCodes(tree);
    const auto decodeBy = [&]<typename Table>(std::type_identity<Table>) {
        const auto table = std::make_unique_for_overwrite<Table>();  // every entry is built
        BuildDecodeTable(tree, *table);
        return DecodeByTable(tree, *table, lengths, size, bits, output);
    };
    // A code longer than the small table holds stops its split segments
    // (rare in a writer's small file: such codes take a steep spread of
    // counts), so such a payload keeps the narrow one.
    const bool small = size < kLargeTablesFrom && lengths.longest <= kSmallTableBits;
    const bool wide = size >= kLargeTablesFrom && WideTablePays(lengths);
    const DecodeResult result = small  ? decodeBy(std::type_identity<SmallDecodeTable>{})
                                : wide ? decodeBy(std::type_identity<DecodeTable>{})
                                       : decodeBy(std::type_identity<NarrowDecodeTable>{});
    if (result != DecodeResult::Complete) return result;
    endBit = bits.Used();
    return DecodeResult::Complete;
}

}  // namespace unvlz
