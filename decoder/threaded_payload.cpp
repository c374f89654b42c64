#include "decoder/threaded_payload.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <memory>
#include <vector>

#include "decoder/blind_start.h"
#include "decoder/decode_table.h"
#include "decoder/source_from.h"
#include "decoder/stretch_decoder.h"
#include "decoder/tree_walk.h"
#include "host/byte_map.h"
#include "host/helper_threads.h"

namespace unvlz {
namespace {

// A stretch's blind decoding ends on the first boundary at or past its last
// bit, less than a longest code past it; so the next stretch's true start
// lies inside that stretch's window.
static_assert(kStretchMarkBits > kLongestCodeBits, "the true start of a stretch lies inside its window");

// Random and compressed data: every code is one payload byte, so stretches
// are substituted side by side and written in order.
DecodeResult DecodeBytesThreaded(const std::array<std::uint8_t, 256>& byteMap, std::uint64_t size,
                                 const vlz::ReadAt& payload, std::uint64_t payloadLength, ByteSink& output,
                                 unsigned helpers, std::size_t stretchBytes) {
    const std::uint64_t available = std::min(size, payloadLength);
    const std::uint64_t stretches = (available + stretchBytes - 1) / stretchBytes;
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
        helpers, stretches, depth,
        [&](std::uint64_t stretch, unsigned slot) {
            Slot& s = slots[slot];
            const std::uint64_t begin = stretch * stretchBytes;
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
DecodeResult DecodeBehind(const vlz::DecoderTree& tree, std::uint64_t size, const vlz::ReadAt& payload,
                          ByteSink& output, std::uint64_t* bitsUsed) {
    // Chunks in hand between the two: enough that a slow write does not hold
    // the decoding up at once, 1 MiB in all.
    constexpr unsigned kChunksInHand = 4;
    DecodeResult result = DecodeResult::Complete;
    host::RunBehind(
        kChunkBytes, kChunksInHand,
        [&](const host::HandBytes& hand) {
            SourceFrom source(payload, 0);
            HandOn sink(hand);
            result = DecodePayload(tree, size, source, sink, bitsUsed);
        },
        [&](std::span<const std::byte> bytes) { output.Write(bytes); });
    return result;
}

// The true decoding, stitched together stretch by stretch on the calling
// thread. Between two stretches:
//  - made_ bytes are written, the true decoding's first ones, and
//    made_ <= size_;
//  - position_ is the code boundary the true decoding stands on after them,
//    in bits from the payload's start;
//  - next_ is the stretch to take; until the stitching is over, position_
//    lies in it, less than a longest code past its start, so inside its
//    window of marks;
//  - it is over once finished (made_ == size_) or cut (a stretch read
//    short); later stretches change nothing then, and the helpers skip
//    theirs once they see it finished.
class Stitching {
public:
    Stitching(const StretchPlan& plan, std::uint64_t size, ByteSink& output)
        : plan_(plan), size_(size), output_(output), joined_(kStretchMarkBits) {}

    bool Finished() const { return finished_.load(std::memory_order_relaxed); }
    std::uint64_t Made() const { return made_; }
    std::uint64_t Position() const { return position_; }

    void Take(const Stretch& s) {
        assert(s.stretch == next_);
        ++next_;
        if (Finished() || cut_) return;
        assert(s.state != Stretch::State::Skipped);
        if (s.state == Stretch::State::Short) {
            cut_ = true;
            return;
        }
        const std::uint64_t begin = plan_.BeginBit(s.stretch);
        assert(position_ >= begin && position_ - begin < kLongestCodeBits);
        std::uint64_t at = position_ - begin;
        std::uint8_t* joinedEnd = joined_.data();
        const bool met = s.stretch == 0 || s.blind->StepToMark(CodeSteps::WalkLongCodes(plan_.table, plan_.tree),
                                                               s.in.get(), at, joinedEnd);
        const std::size_t joinBytes = static_cast<std::size_t>(joinedEnd - joined_.data());
        const std::size_t skipped = s.stretch != 0 && met ? s.blind->MadeBefore(at) : 0;
        const std::size_t keptBytes = s.produced - skipped;
        // Decoded again from the true position: the blind decoding was never
        // met, or the file ends inside this stretch and the exact place of its
        // last code is wanted.
        if (!met || joinBytes + keptBytes >= size_ - made_) return DecodeAgain(s, position_ - begin);
        output_.Write(std::as_bytes(std::span(joined_.data(), joinBytes)));
        output_.Write(std::as_bytes(std::span(s.out.get() + skipped, keptBytes)));
        made_ += joinBytes + keptBytes;
        position_ = begin + s.end;
        assert(made_ < size_);
        assert(s.end >= s.bits && s.end - s.bits < kLongestCodeBits);
    }

private:
    void DecodeAgain(const Stretch& s, std::uint64_t start) {
        if (!again_) {
            again_ = std::make_unique_for_overwrite<std::uint8_t[]>(plan_.bytes * 8 + kStretchWriteSlack);
            againScratch_ = std::make_unique_for_overwrite<std::uint8_t[]>(StretchScratchBytes(plan_.bytes * 8));
        }
        const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(size_ - made_, s.bits));
        const StretchResult r =
            DecodeStretch(plan_.tree, plan_.table, s.in.get(), start, s.bits, most, again_.get(), againScratch_.get());
        output_.Write(std::as_bytes(std::span(again_.get(), r.produced)));
        made_ += r.produced;
        position_ = plan_.BeginBit(s.stretch) + r.bitPos;
        assert(made_ <= size_);
        assert(made_ == size_ || (r.bitPos >= s.bits && r.bitPos - s.bits < kLongestCodeBits));
        finished_.store(made_ == size_, std::memory_order_relaxed);
    }

    const StretchPlan& plan_;
    const std::uint64_t size_;
    ByteSink& output_;
    std::uint64_t made_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t next_ = 0;
    std::atomic<bool> finished_{false};
    bool cut_ = false;
    // The true decoding's steps onto a mark: a byte per bit of the window at
    // most. And the buffers of a stretch decoded again, made at the first need.
    std::vector<std::uint8_t> joined_;
    std::unique_ptr<std::uint8_t[]> again_;
    std::unique_ptr<std::uint8_t[]> againScratch_;
};

}  // namespace

DecodeResult DecodePayloadThreaded(const vlz::DecoderTree& tree, std::uint64_t size, const vlz::ReadAt& payload,
                                   std::uint64_t payloadLength, ByteSink& output, unsigned helpers,
                                   std::uint64_t* bitsUsed, std::size_t stretchBytes) {
    assert(stretchBytes >= kMinStretchBytes);
    std::uint64_t ignored = 0;
    std::uint64_t& endBit = bitsUsed ? *bitsUsed : ignored;
    endBit = 0;
    // The road: nothing to decode, no tree or a single value (the one-thread
    // road says what that gives); codes that are whole bytes; one helper;
    // else stretches.
    if (size == 0 || tree.rootIndex == 0 || tree.nodes[tree.rootIndex].IsLeaf()) {
        SourceFrom source(payload, 0);
        return DecodePayload(tree, size, source, output, bitsUsed);
    }
    std::array<std::uint8_t, 256> byteMap{};
    if (AllCodesAreBytes(tree, byteMap)) {
        endBit = size * 8;
        return DecodeBytesThreaded(byteMap, size, payload, payloadLength, output, helpers, stretchBytes);
    }
    if (helpers < 2) return DecodeBehind(tree, size, payload, output, bitsUsed);

    const auto table = std::make_unique<DecodeTable>();
    BuildDecodeTable(tree, *table);
    const StretchPlan plan = PlanStretches(tree, *table, payloadLength, stretchBytes);
    const unsigned depth = host::DepthFor(helpers);
    std::vector<Stretch> slots;
    slots.reserve(depth);
    for (unsigned k = 0; k < depth; ++k) slots.emplace_back(stretchBytes);
    Stitching stitching(plan, size, output);
    host::RunOrdered(
        helpers, plan.count, depth,
        [&](std::uint64_t stretch, unsigned slot) { slots[slot].Decode(plan, payload, stretch, stitching.Finished()); },
        [&](std::uint64_t, unsigned slot) { stitching.Take(slots[slot]); });
    if (stitching.Made() == size) {
        endBit = stitching.Position();
        return DecodeResult::Complete;
    }

    // The rest, checked to the payload's last bit.
    const std::uint64_t position = stitching.Position();
    SourceFrom rest(payload, position / 8);
    std::uint64_t restBits = 0;
    const DecodeResult result =
        DecodePayload(tree, size - stitching.Made(), rest, output, &restBits, static_cast<unsigned>(position % 8));
    endBit = position / 8 * 8 + restBits;
    return result;
}

}  // namespace unvlz
