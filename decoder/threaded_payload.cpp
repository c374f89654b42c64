#include "decoder/threaded_payload.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <memory>
#include <vector>

#include "decoder/decode_table.h"
#include "decoder/region_decoder.h"
#include "host/byte_map.h"
#include "host/helper_threads.h"

namespace unvlz {
namespace {

// A stretch ends at most 255 bits past its last bit (the longest code), so
// the next stretch's true start lies well inside its noted window.
static_assert(kMarkWindow > 256, "the true start of a stretch lies inside its window");
static_assert(kMinStretchBytes * 8 >= kMarkWindow, "a stretch holds its window of marks");

// The payload from byte `offset` on, read in order: the source DecodePayload
// goes on from.
class PayloadFrom : public ByteSource {
public:
    PayloadFrom(const PayloadAt& payload, std::uint64_t offset) : payload_(payload), offset_(offset) {}
    std::size_t Read(std::span<std::byte> buffer) override {
        const std::size_t got = payload_(offset_, buffer);
        offset_ += got;
        return got;
    }

private:
    const PayloadAt& payload_;
    std::uint64_t offset_;
};

// Random and compressed data: every code is one payload byte, so stretches
// are substituted side by side and written in order.
DecodeResult DecodeBytesThreaded(const std::array<std::uint8_t, 256>& byteMap, std::uint64_t size,
                                 const PayloadAt& payload, std::uint64_t payloadLength, ByteSink& output,
                                 unsigned helpers, std::size_t stretchBytes) {
    const std::uint64_t available = std::min(size, payloadLength);
    const std::uint64_t pieces = (available + stretchBytes - 1) / stretchBytes;
    const unsigned depth = host::DepthFor(helpers);
    struct Slot {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t want = 0;
        std::size_t got = 0;
    };
    std::vector<Slot> slots(depth);
    for (Slot& s : slots) s.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(stretchBytes);
    bool shortRead = false;
    host::RunOrdered(
        helpers, pieces, depth,
        [&](std::uint64_t piece, unsigned slot) {
            Slot& s = slots[slot];
            const std::uint64_t begin = piece * stretchBytes;
            s.want = static_cast<std::size_t>(std::min<std::uint64_t>(stretchBytes, available - begin));
            s.got = payload(begin, std::as_writable_bytes(std::span(s.bytes.get(), s.want)));
            host::MapBytes(byteMap, s.bytes.get(), s.bytes.get(), s.got);
        },
        [&](std::uint64_t, unsigned slot) {
            Slot& s = slots[slot];
            if (shortRead) return;
            output.Write(std::as_bytes(std::span(s.bytes.get(), s.got)));
            // The container was cut since its length was taken: what follows
            // is missing, as it is for a short payload.
            if (s.got < s.want) shortRead = true;
        });
    const bool whole = !shortRead && available == size;
    return whole ? DecodeResult::Complete : DecodeResult::Truncated;
}

// Hands a decoder's output to the thread that writes behind it.
class HandOn : public ByteSink {
public:
    explicit HandOn(const host::HandBytes& hand) : hand_(hand) {}
    void Write(std::span<const std::byte> bytes) override { hand_(bytes); }

private:
    const host::HandBytes& hand_;
};

// A single helper: blind stretches would cost it more than they save (each
// is decoded blind and then joined), so it decodes the payload on the
// one-thread road while the calling thread writes behind it.
DecodeResult DecodeBehind(const vlz::DecoderTree& tree, std::uint64_t size, const PayloadAt& payload, ByteSink& output,
                          std::uint64_t* bitsUsed) {
    constexpr std::size_t kBlockBytes = 256 * 1024;
    constexpr unsigned kBlocks = 4;
    DecodeResult result = DecodeResult::Complete;
    host::RunBehind(
        kBlockBytes, kBlocks,
        [&](const host::HandBytes& hand) {
            PayloadFrom source(payload, 0);
            HandOn sink(hand);
            result = DecodePayload(tree, size, source, sink, bitsUsed);
        },
        [&](std::span<const std::byte> bytes) { output.Write(bytes); });
    return result;
}

struct Stretch {
    explicit Stretch(std::size_t stretchBytes)
        : in(std::make_unique_for_overwrite<std::uint8_t[]>(stretchBytes + kRegionMargin)),
          out(std::make_unique_for_overwrite<std::uint8_t[]>(stretchBytes * 8 + 64)) {}
    // The payload bytes of the stretch and the margin after it.
    std::unique_ptr<std::uint8_t[]> in;
    // Its blind decoding, noted window first; pages it never reaches are
    // never touched.
    std::unique_ptr<std::uint8_t[]> out;
    std::unique_ptr<std::uint8_t[]> scratch = std::make_unique_for_overwrite<std::uint8_t[]>(kRegionScratch);
    std::unique_ptr<BlindMarks> marks = std::make_unique<BlindMarks>();
    std::uint64_t bits = 0;    // its length: a whole stretch, or fewer for the last
    std::size_t produced = 0;  // bytes in `out`
    std::uint64_t end = 0;     // where the blind decoding stopped, in bits from the stretch's start
    bool whole = false;        // all its bytes (and the margin) were read
};

}  // namespace

DecodeResult DecodePayloadThreaded(const vlz::DecoderTree& tree, std::uint64_t size, const PayloadAt& payload,
                                   std::uint64_t payloadLength, ByteSink& output, unsigned helpers,
                                   std::uint64_t* bitsUsed, std::size_t stretchBytes) {
    assert(stretchBytes >= kMinStretchBytes);
    std::uint64_t ignored = 0;
    std::uint64_t& endBit = bitsUsed ? *bitsUsed : ignored;
    endBit = 0;
    if (size == 0 || tree.rootIndex == 0 || tree.nodes[tree.rootIndex].IsLeaf()) {
        PayloadFrom source(payload, 0);
        return DecodePayload(tree, size, source, output, bitsUsed);
    }
    std::array<std::uint8_t, 256> byteMap{};
    if (AllCodesAreBytes(tree, byteMap)) {
        endBit = size * 8;
        return DecodeBytesThreaded(byteMap, size, payload, payloadLength, output, helpers, stretchBytes);
    }

    if (helpers < 2) return DecodeBehind(tree, size, payload, output, bitsUsed);

    auto table = std::make_unique<DecodeTable>();
    BuildDecodeTable(tree, *table);

    // Stretches whose bytes and margin all lie inside the payload, the last
    // one shorter; what is left after them, less than a margin and a window
    // of marks, is decoded by the checked one-thread road. A last stretch
    // shorter than its window is left to that road too: its marks would be
    // noted past what was read.
    const std::uint64_t covered = payloadLength > kRegionMargin ? payloadLength - kRegionMargin : 0;
    std::uint64_t stretches = (covered + stretchBytes - 1) / stretchBytes;
    if (stretches > 1 && covered - (stretches - 1) * stretchBytes < kMarkWindow / 8) --stretches;
    const auto stretchBits = [&](std::uint64_t piece) {
        return std::min<std::uint64_t>(stretchBytes, covered - piece * stretchBytes) * 8;
    };
    const unsigned depth = host::DepthFor(helpers);
    std::vector<Stretch> slots;
    slots.reserve(depth);
    for (unsigned k = 0; k < depth; ++k) slots.emplace_back(stretchBytes);

    std::uint64_t truePosition = 0;     // in bits from the payload's start
    std::uint64_t made = 0;             // bytes written
    bool done = false;                  // `size` bytes written
    std::atomic<bool> finished{false};  // the same, for the helpers: the rest need not be decoded
    bool cut = false;                   // a read came back short: decode on the checked road
    // Where the true decoding is decoded again, when it does not meet a
    // stretch's blind one (rare) or ends inside it.
    std::unique_ptr<std::uint8_t[]> again;
    std::unique_ptr<std::uint8_t[]> againScratch;
    std::vector<std::uint8_t> joined(kMarkWindow + 16);

    host::RunOrdered(
        helpers, stretches, depth,
        [&](std::uint64_t piece, unsigned slot) {
            Stretch& s = slots[slot];
            s.bits = stretchBits(piece);
            if (finished.load(std::memory_order_relaxed)) return;
            const std::size_t want = static_cast<std::size_t>(s.bits / 8) + kRegionMargin;
            s.whole = payload(piece * stretchBytes, std::as_writable_bytes(std::span(s.in.get(), want))) == want;
            if (!s.whole) return;
            std::uint64_t from = 0;
            s.produced = 0;
            if (piece > 0) {
                NoteBoundaries(tree, *table, s.in.get(), *s.marks, s.out.get());
                from = s.marks->position;
                s.produced = s.marks->produced;
            }
            const RegionResult r =
                DecodeRegion(tree, *table, s.in.get(), from, s.bits, s.bits, s.out.get() + s.produced, s.scratch.get());
            s.produced += r.produced;
            s.end = r.position;
        },
        [&](std::uint64_t piece, unsigned slot) {
            Stretch& s = slots[slot];
            if (done || cut) return;
            if (!s.whole) {
                cut = true;
                return;
            }
            const std::uint64_t begin = piece * stretchBytes * 8;
            const std::uint64_t start = truePosition - begin;  // below 256 (see kMarkWindow)
            const std::uint8_t* kept = s.out.get();
            std::size_t keptBytes = s.produced;
            std::size_t joinBytes = 0;
            bool met = piece == 0;
            if (!met) {
                std::uint64_t at = start;
                while (at < kMarkWindow && s.marks->marks[at] == 0)
                    joined[joinBytes++] = DecodeOne(tree, *table, s.in.get(), at);
                met = at < kMarkWindow;
                if (met) {
                    kept += s.marks->marks[at] - 1;
                    keptBytes -= s.marks->marks[at] - 1;
                }
            }
            const std::uint64_t left = size - made;
            if (!met || joinBytes + keptBytes >= left) {
                // Decoded again from the true position: the blind decoding
                // was never met, or the file ends inside this stretch and the
                // exact place of its last code is wanted.
                if (!again) {
                    again = std::make_unique_for_overwrite<std::uint8_t[]>(stretchBytes * 8 + 64);
                    againScratch = std::make_unique_for_overwrite<std::uint8_t[]>(kRegionScratch);
                }
                const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(left, s.bits));
                const RegionResult r =
                    DecodeRegion(tree, *table, s.in.get(), start, s.bits, most, again.get(), againScratch.get());
                output.Write(std::as_bytes(std::span(again.get(), r.produced)));
                made += r.produced;
                truePosition = begin + r.position;
                done = made == size;
                finished.store(done, std::memory_order_relaxed);
                return;
            }
            output.Write(std::as_bytes(std::span(joined.data(), joinBytes)));
            output.Write(std::as_bytes(std::span(kept, keptBytes)));
            made += joinBytes + keptBytes;
            truePosition = begin + s.end;
        });
    if (made == size) {
        endBit = truePosition;
        return DecodeResult::Complete;
    }

    // The rest, checked to the payload's last bit.
    PayloadFrom rest(payload, truePosition / 8);
    std::uint64_t restBits = 0;
    const DecodeResult result =
        DecodePayload(tree, size - made, rest, output, &restBits, static_cast<unsigned>(truePosition % 8));
    endBit = truePosition / 8 * 8 + restBits;
    return result;
}

}  // namespace unvlz
