#include "decoder/payload_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "decoder/decode_table.h"

namespace unvlz {
namespace {

constexpr std::size_t kBlock = 256 * 1024;

// The fast loop refills the bit buffer to at least 56 bits and then makes four
// lookups of at most kTableBits bits each, writing at most 3 bytes apiece.
constexpr unsigned kLookupsPerRefill = 4;
static_assert(kLookupsPerRefill * kTableBits <= 56, "four lookups fit one refill");
constexpr std::size_t kFastOutput = kLookupsPerRefill * 3;
// It loads 8 bytes at a time and never past what was read from the payload.
constexpr std::size_t kFastInput = 8;

std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The payload, read from its source block by block, and a bit position in it.
// Bits are taken from the lowest bit of each byte up.
class PayloadBits {
public:
    explicit PayloadBits(ByteSource& source) : source_(source), buffer_(kBlock) {}

    // Bytes from the current position (a partly used byte counts) to the end
    // of what has been read.
    std::size_t Available() const { return filled_ - (position_ >> 3); }
    bool Exhausted() const { return exhausted_; }

    // Moves the unused bytes to the front and reads more behind them. False
    // when the source had nothing more.
    bool Refill() {
        if (exhausted_) return false;
        const std::size_t keep = Available();
        std::memmove(buffer_.data(), buffer_.data() + (position_ >> 3), keep);
        position_ &= 7;
        const std::size_t got = source_.Read(std::as_writable_bytes(std::span(buffer_)).subspan(keep));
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

    const std::uint8_t* data() const { return buffer_.data(); }
    std::size_t filled() const { return filled_; }
    std::uint64_t& position() { return position_; }

private:
    ByteSource& source_;
    std::vector<std::uint8_t> buffer_;
    std::size_t filled_ = 0;
    std::uint64_t position_ = 0;  // in bits from the buffer's start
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

// Decodes by table while at least kFastOutput bytes of room and enough read
// payload are left for a whole refill; stops early at a long code. Gives the
// bytes written (it may store up to 3 bytes past them, never past `room` + 1).
std::size_t DecodeFast(const DecodeTable& table, PayloadBits& bits, std::uint8_t* out, std::size_t room) {
    const std::uint8_t* const in = bits.data();
    const std::uint8_t* const inEnd = in + bits.filled();
    const std::uint64_t position = bits.position();
    const std::uint8_t* p = in + (position >> 3);
    if (inEnd - p < static_cast<std::ptrdiff_t>(kFastInput + 7)) return 0;

    // Invariant: bitbuf holds the next `bitcount` payload bits from its lowest
    // bit, and the bits above them are zero or also the right next bits;
    // p points at the first byte not counted in bitcount.
    std::uint64_t bitbuf = Load64(p) >> (position & 7);
    p += 7;
    unsigned bitcount = 56 - static_cast<unsigned>(position & 7);

    std::uint8_t* o = out;
    std::uint8_t* const oEnd = out + room;
    constexpr std::uint32_t mask = kTableSize - 1;
    while (oEnd - o >= static_cast<std::ptrdiff_t>(kFastOutput) &&
           inEnd - p >= static_cast<std::ptrdiff_t>(kFastInput)) {
        bitbuf |= Load64(p) << bitcount;
        p += (63 - bitcount) >> 3;
        bitcount |= 56;

        bool longCode = false;
        for (unsigned k = 0; k < kLookupsPerRefill; ++k) {
            const std::uint32_t e = table[bitbuf & mask];
            if (EntryCount(e) == 0) {
                longCode = true;
                break;
            }
            const std::uint32_t symbols = e >> 8;
            std::memcpy(o, &symbols, 4);
            o += EntryCount(e);
            bitbuf >>= EntryLength(e);
            bitcount -= EntryLength(e);
        }
        if (longCode) break;
    }
    bits.position() = static_cast<std::uint64_t>(p - in) * 8 - bitcount;
    return static_cast<std::size_t>(o - out);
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
        const std::size_t got = payload.Read(std::span(block).first(want));
        auto* b = reinterpret_cast<std::uint8_t*>(block.data());
        for (std::size_t i = 0; i < got; ++i) b[i] = byteMap[b[i]];
        output.Write(std::span(block).first(got));
        if (got < want) return DecodeResult::Truncated;
        left -= got;
    }
    return DecodeResult::Complete;
}

}  // namespace

DecodeResult DecodePayload(const vlz::DecoderTree& tree, std::uint64_t size, ByteSource& payload, ByteSink& output) {
    if (size == 0) return DecodeResult::Complete;
    if (tree.rootIndex == 0) return DecodeResult::NoTree;
    const auto& root = tree.nodes[tree.rootIndex];
    if (root.IsLeaf()) {
        // One value only: it has the empty code and needs no payload bit.
        WriteRepeated(root.symbol, size, output);
        return DecodeResult::Complete;
    }
    std::array<std::uint8_t, 256> byteMap{};
    if (AllCodesAreBytes(tree, byteMap)) return DecodeBytes(byteMap, size, payload, output);

    auto table = std::make_unique<DecodeTable>();
    BuildDecodeTable(tree, *table);
    PayloadBits bits(payload);
    // The fast loop stores 4 bytes for an entry of up to 3: room for spill.
    std::vector<std::uint8_t> block(kBlock + 4);
    std::size_t used = 0;
    for (std::uint64_t left = size; left > 0;) {
        if (bits.Available() < kBlock / 2 && !bits.Exhausted()) bits.Refill();
        const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlock - used));
        std::size_t made = DecodeFast(*table, bits, block.data() + used, room);
        if (made < room) {
            // Room for one more byte, and the fast loop could not make it.
            if (!DecodeOneByTree(tree, bits, block[used + made])) {
                output.Write(std::as_bytes(std::span(block).first(used + made)));
                return DecodeResult::Truncated;
            }
            ++made;
        }
        used += made;
        left -= made;
        if (used == kBlock || left == 0) {
            output.Write(std::as_bytes(std::span(block).first(used)));
            used = 0;
        }
    }
    return DecodeResult::Complete;
}

}  // namespace unvlz
