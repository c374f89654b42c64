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
#include "host/read_ahead.h"

namespace unvlz {
namespace {

// A stretch's blind decoding ends on the first boundary at or past its last
// bit, less than a longest code past it; so the next stretch's true start
// lies inside that stretch's window.
static_assert(kStretchMarkBits > kLongestCodeBits, "the true start of a stretch lies inside its window");

// Where the roads below read the payload: a file, whose bytes are all there,
// or a stream read ahead while it is decoded, whose length shows only at its
// end (host/read_ahead.h). Three readers, by what a short read means to each:
//  - stretch: a blind stretch read with its margin; fewer bytes where the
//    payload ends (the stitching hands over to the in-order reader there,
//    which is exact), and for a stream also once the stretches are over,
//    so that those past the payload's end wait no more for bytes that may
//    never come;
//  - whole: fewer only where the payload ends (the stretches of byte codes,
//    which never read past the last code);
//  - inOrder: the one-thread decoder's source; at least a byte but at the
//    end, as a pipe gives them.
// A stream is also told which bytes no reader wants any more, and when the
// decoding wants none at all.
class Payload {
public:
    Payload(const vlz::ReadAt& file, std::uint64_t length)
        : stretch_(file), whole_(file), inOrder_(file), length_(length) {}

    // A stream's bytes, `bound` of them at most; the last `kept` bytes
    // passed stay held, for a look at the payload's last bytes after it.
    Payload(host::ReadAhead& ahead, std::uint64_t bound, std::size_t kept)
        : stretch_([&ahead](std::uint64_t at, std::span<std::byte> b) {
              return ahead.Read(at, b, host::ReadAhead::Wait::UntilEnough);
          }),
          whole_([&ahead](std::uint64_t at, std::span<std::byte> b) {
              return ahead.Read(at, b, host::ReadAhead::Wait::Whole);
          }),
          // The one-thread decoder reads in order and holds at most a chunk
          // of what it was given: the bytes more than that below its next
          // read are used.
          inOrder_([&ahead](std::uint64_t at, std::span<std::byte> b) {
              ahead.Pass(at > kChunkBytes ? at - kChunkBytes : 0);
              return ahead.Read(at, b, host::ReadAhead::Wait::Some);
          }),
          length_(bound),
          ahead_(&ahead),
          kept_(kept) {}

    const vlz::ReadAt& Stretch() const { return stretch_; }
    const vlz::ReadAt& Whole() const { return whole_; }
    const vlz::ReadAt& InOrder() const { return inOrder_; }
    // The payload's length, or for a stream the most it can be.
    std::uint64_t Length() const { return length_; }

    // No reader of the helpers or the stitching reads below `offset` again.
    void Pass(std::uint64_t offset) const {
        if (ahead_) ahead_->Pass(offset > kept_ ? offset - kept_ : 0);
    }
    // The stretches are over: a stretch waiting for bytes stops waiting.
    void Over() const {
        if (ahead_) ahead_->Enough();
    }

    // The bytes a stream's reader must have room for past the place passed:
    // the stretches in flight with their margin, or what the one-thread
    // decoder holds and asks for, and the bytes kept below it.
    static std::size_t Reach(unsigned helpers, std::size_t stretchBytes, std::size_t kept) {
        return std::max(host::DepthFor(helpers) * stretchBytes + kStretchMargin, 2 * kChunkBytes) + kept;
    }

private:
    const vlz::ReadAt stretch_;
    const vlz::ReadAt whole_;
    const vlz::ReadAt inOrder_;
    const std::uint64_t length_;
    host::ReadAhead* const ahead_ = nullptr;
    const std::size_t kept_ = 0;
};

// Thrown by the owner once the stitching is over, to end the stretches'
// run early: a stream's stretches are laid out to the most its payload can
// take, most of them past its end.
struct StitchingOver {};

// Random and compressed data: every code is one payload byte, so stretches
// are substituted side by side and written in order.
DecodeResult DecodeBytesThreaded(const std::array<std::uint8_t, 256>& byteMap, std::uint64_t size,
                                 const Payload& payload, ByteSink& output, unsigned helpers, std::size_t stretchBytes) {
    const std::uint64_t available = std::min(size, payload.Length());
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
            s.got = payload.Whole()(begin, std::as_writable_bytes(std::span(s.bytes.get(), s.want)));
            host::MapBytes(byteMap, s.bytes.get(), s.bytes.get(), s.got);
        },
        [&](std::uint64_t stretch, unsigned slot) {
            Slot& s = slots[slot];
            payload.Pass(std::min((stretch + 1) * stretchBytes, available));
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
DecodeResult DecodeBehind(const vlz::DecoderTree& tree, std::uint64_t size, const Payload& payload, ByteSink& output,
                          std::uint64_t* bitsUsed) {
    // Chunks in hand between the two: enough that a slow write does not hold
    // the decoding up at once, 1 MiB in all.
    constexpr unsigned kChunksInHand = 4;
    DecodeResult result = DecodeResult::Complete;
    host::RunBehind(
        kChunkBytes, kChunksInHand,
        [&](const host::HandBytes& hand) {
            SourceFrom source(payload.InOrder(), 0);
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
//    short: the one-thread road goes on from position_); later stretches
//    change nothing then, and the helpers skip theirs once they see it
//    over.
class Stitching {
public:
    Stitching(const StretchPlan& plan, std::uint64_t size, ByteSink& output)
        : plan_(plan), size_(size), output_(output), joined_(kStretchMarkBits) {}

    bool Over() const { return over_.load(std::memory_order_relaxed); }
    std::uint64_t Made() const { return made_; }
    std::uint64_t Position() const { return position_; }
    // No stretch still to take, nor the one-thread road after the last,
    // reads below this byte.
    std::uint64_t Passed() const { return std::min(plan_.BeginByte(next_), position_ / 8); }

    void Take(const Stretch& s) {
        assert(s.stretch == next_);
        ++next_;
        if (Over()) return;
        assert(s.state != Stretch::State::Skipped);
        if (s.state == Stretch::State::Short) {
            over_.store(true, std::memory_order_relaxed);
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
        over_.store(made_ == size_, std::memory_order_relaxed);
    }

    const StretchPlan& plan_;
    const std::uint64_t size_;
    ByteSink& output_;
    std::uint64_t made_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t next_ = 0;
    std::atomic<bool> over_{false};
    // The true decoding's steps onto a mark: a byte per bit of the window at
    // most. And the buffers of a stretch decoded again, made at the first need.
    std::vector<std::uint8_t> joined_;
    std::unique_ptr<std::uint8_t[]> again_;
    std::unique_ptr<std::uint8_t[]> againScratch_;
};

// Every road; `payload` says where the bytes come from.
DecodeResult Decode(const vlz::DecoderTree& tree, std::uint64_t size, const Payload& payload, ByteSink& output,
                    unsigned helpers, std::uint64_t& endBit, std::size_t stretchBytes) {
    assert(stretchBytes >= kMinStretchBytes);
    endBit = 0;
    // The road: nothing to decode, no tree or a single value (the one-thread
    // road says what that gives); codes that are whole bytes; one helper;
    // else stretches.
    if (size == 0 || tree.rootIndex == 0 || tree.nodes[tree.rootIndex].IsLeaf()) {
        SourceFrom source(payload.InOrder(), 0);
        return DecodePayload(tree, size, source, output, &endBit);
    }
    std::array<std::uint8_t, 256> byteMap{};
    if (AllCodesAreBytes(tree, byteMap)) {
        endBit = size * 8;
        return DecodeBytesThreaded(byteMap, size, payload, output, helpers, stretchBytes);
    }
    if (helpers < 2) return DecodeBehind(tree, size, payload, output, &endBit);

    const auto table = std::make_unique<DecodeTable>();
    BuildDecodeTable(tree, *table);
    const StretchPlan plan = PlanStretches(tree, *table, payload.Length(), stretchBytes);
    const unsigned depth = host::DepthFor(helpers);
    std::vector<Stretch> slots;
    slots.reserve(depth);
    for (unsigned k = 0; k < depth; ++k) slots.emplace_back(stretchBytes);
    Stitching stitching(plan, size, output);
    try {
        host::RunOrdered(
            helpers, plan.count, depth,
            [&](std::uint64_t stretch, unsigned slot) {
                slots[slot].Decode(plan, payload.Stretch(), stretch, stitching.Over());
            },
            [&](std::uint64_t, unsigned slot) {
                stitching.Take(slots[slot]);
                payload.Pass(stitching.Passed());
                if (!stitching.Over()) return;
                payload.Over();
                throw StitchingOver{};
            });
    } catch (const StitchingOver&) {
    }
    if (stitching.Made() == size) {
        endBit = stitching.Position();
        return DecodeResult::Complete;
    }

    // The rest, checked to the payload's last bit.
    const std::uint64_t position = stitching.Position();
    SourceFrom rest(payload.InOrder(), position / 8);
    std::uint64_t restBits = 0;
    const DecodeResult result =
        DecodePayload(tree, size - stitching.Made(), rest, output, &restBits, static_cast<unsigned>(position % 8));
    endBit = position / 8 * 8 + restBits;
    return result;
}

}  // namespace

DecodeResult DecodePayloadThreaded(const vlz::DecoderTree& tree, std::uint64_t size, const vlz::ReadAt& payload,
                                   std::uint64_t payloadLength, ByteSink& output, unsigned helpers,
                                   std::uint64_t* bitsUsed, std::size_t stretchBytes) {
    std::uint64_t endBit = 0;
    const DecodeResult result =
        Decode(tree, size, Payload(payload, payloadLength), output, helpers, endBit, stretchBytes);
    if (bitsUsed) *bitsUsed = endBit;
    return result;
}

DecodeResult DecodeArrivingPayload(const vlz::DecoderTree& tree, std::uint64_t size, host::InputStream& stream,
                                   std::uint64_t bound, ByteSink& output, unsigned helpers, std::uint64_t* bitsUsed,
                                   std::size_t stretchBytes, PayloadTail* tail) {
    helpers = std::min(helpers, kMostArrivingHelpers);
    const std::size_t kept = tail ? tail->wanted : 0;
    host::ReadAhead ahead(stream, Payload::Reach(helpers, stretchBytes, kept));
    std::uint64_t endBit = 0;
    const DecodeResult result = Decode(tree, size, Payload(ahead, bound, kept), output, helpers, endBit, stretchBytes);
    if (result == DecodeResult::Complete) {
        const std::uint64_t end = (endBit + 7) / 8;
        const std::uint64_t wanted = tail ? std::min<std::uint64_t>(tail->wanted, end) : 0;
        const std::uint64_t from = ahead.GiveBackFrom(end - wanted);
        assert(from <= end);  // nothing past the codes' end was let go
        if (tail) tail->given = static_cast<std::size_t>(end - std::min(end, from));
    }
    if (bitsUsed) *bitsUsed = endBit;
    return result;
}

}  // namespace unvlz
