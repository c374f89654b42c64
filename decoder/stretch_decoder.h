#pragma once
// The stretches of the threaded decoder: where they lie, and the decoding of
// one held in memory with no end to watch for (the stretch is read with a
// margin, so every code starting in it ends inside what was read). Helpers
// decode their stretches blind; the calling thread decodes a stretch again
// where the true decoding does not meet the blind one (threaded_payload.h).
// Every code is decoded exactly as the tree says: by the table where the
// table reaches, by the tree where a code is longer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "decoder/blind_start.h"
#include "decoder/decode_table.h"
#include "decoder/split_segment.h"
#include "decoder/tree_walk.h"
#include "encoder/coding_tree.h"
#include "encoder/read_at.h"

namespace unvlz {

// The stretch each helper decodes at a time, in payload bytes: long enough
// that its blind start and its join (a window of marks, well under 1 % of its
// bits) cost little, short enough that the stretches in flight stay in the
// shared cache between helper and owner and the memory a run takes stays
// small.
inline constexpr std::size_t kStretchBytes = 256 * 1024;

// How many bits past its start a stretch's blind decoding notes marks in.
// The true decoding enters a stretch up to a longest code past its start,
// and then needs the way to a shared boundary: measured on text, a tar of
// headers and a shared library, half the blind starts meet within 28 bits
// and the slowest of 200,000 within 3,588. A miss costs the whole stretch
// decoded again on the calling thread, so the window is wide; noting it
// costs a few hundred lookups against a stretch's 2 Mibit.
inline constexpr unsigned kStretchMarkBits = 4096;
// The shortest stretch a test may ask for: one that holds its window.
inline constexpr std::size_t kMinStretchBytes = kStretchMarkBits / 8;

// The bytes a stretch's buffer holds past its last bit: room for the longest
// code any tree can have, plus a split segment's loads beyond it; 64 is the
// next power of two above the 48 that needs.
inline constexpr std::size_t kStretchMargin = 64;
static_assert((kStretchMargin - kSegmentReadBytes) * 8 >= kLongestCodeBits, "the longest code and a load fit");
static_assert(kStretchMargin >= kSegmentReadBytes, "a segment's loads stay inside the margin");

// What a decoding may write past the bytes it makes: a split segment's slack.
inline constexpr std::size_t kStretchWriteSlack = kSegmentWriteSlack;

// The scratch a decoding of `bits` bits needs for its split segments: none
// when it is too short for one.
constexpr std::size_t StretchScratchBytes(std::uint64_t bits) {
    return bits >= kMinSegmentBits ? SegmentScratchBytes(std::min(bits, kSegmentBits)) : 0;
}

struct StretchResult {
    std::size_t produced;  // bytes written to `out`
    std::uint64_t bitPos;  // the code boundary where decoding stopped
};

// Decodes whole codes from bit `start` of `in` while the position is below
// `stop` and fewer than `most` bytes are made; so the position afterwards is
// the first code boundary at or past `stop`, or the one after the `most`-th
// byte. Needs `in` readable for stop / 8 + kStretchMargin bytes, `out` room
// for `most` + kStretchWriteSlack bytes, `scratch` for
// StretchScratchBytes(stop - start).
StretchResult DecodeStretch(const vlz::DecoderTree& tree, const DecodeTable& table, const std::uint8_t* in,
                            std::uint64_t start, std::uint64_t stop, std::size_t most, std::uint8_t* out,
                            std::uint8_t* scratch);

// What the helpers and the stitching share: the tree and its table, and
// where the stretches lie. Every stretch but the last is `bytes` long, and
// each one's bytes and margin lie inside the payload; what is left after
// them, less than a margin and a window, is for the checked one-thread road.
struct StretchPlan {
    std::uint64_t BeginByte(std::uint64_t stretch) const { return stretch * bytes; }
    std::uint64_t BeginBit(std::uint64_t stretch) const { return BeginByte(stretch) * 8; }
    std::uint64_t Bits(std::uint64_t stretch) const {
        return std::min<std::uint64_t>(bytes, covered - BeginByte(stretch)) * 8;
    }

    const vlz::DecoderTree& tree;
    const DecodeTable& table;
    std::size_t bytes;
    std::uint64_t covered;  // the payload bytes the stretches take
    std::uint64_t count;
};

// Lays the stretches out over a payload of `payloadLength` bytes.
StretchPlan PlanStretches(const vlz::DecoderTree& tree, const DecodeTable& table, std::uint64_t payloadLength,
                          std::size_t stretchBytes);

// One stretch in a slot, decoded blind by a helper. Every field below the
// buffers is set afresh for each stretch the slot holds.
struct Stretch {
    explicit Stretch(std::size_t stretchBytes)
        : in(std::make_unique_for_overwrite<std::uint8_t[]>(stretchBytes + kStretchMargin)),
          out(std::make_unique_for_overwrite<std::uint8_t[]>(stretchBytes * 8 + kStretchWriteSlack)),
          scratch(std::make_unique_for_overwrite<std::uint8_t[]>(StretchScratchBytes(stretchBytes * 8))),
          narrow(std::make_unique_for_overwrite<NarrowDecodeTable>()) {}

    // Reads stretch `index` and decodes it blind from its first bit, noting
    // marks first (the first stretch starts true and needs none). With
    // `skip` it reads nothing: the stitching is finished.
    void Decode(const StretchPlan& plan, const vlz::ReadAt& payload, std::uint64_t index, bool skip);

    std::unique_ptr<std::uint8_t[]> in;   // the stretch's bytes and the margin after them
    std::unique_ptr<std::uint8_t[]> out;  // its blind decoding; pages it never reaches are never touched
    std::unique_ptr<std::uint8_t[]> scratch;
    std::unique_ptr<BlindStart<kStretchMarkBits>> blind =
        std::make_unique_for_overwrite<BlindStart<kStretchMarkBits>>();
    // A narrow table of the slot's own, for codes too long on average for
    // the wide one to pay: built at the first stretch of a tree that wants
    // it, on the helper, in room made here, on the thread that makes the
    // slots (a helper that allocated would take a heap of its own).
    std::unique_ptr<NarrowDecodeTable> narrow;
    const vlz::DecoderTree* narrowTree = nullptr;

    enum class State { Skipped, Short, Decoded };
    template <typename Table>
    void DecodeBlind(const StretchPlan& plan, const Table& table);
    std::uint64_t stretch = 0;  // which stretch the slot holds
    State state = State::Skipped;
    std::uint64_t bits = 0;    // its length: a whole stretch, or fewer for the last
    std::size_t produced = 0;  // bytes in `out`
    std::uint64_t end = 0;     // where the blind decoding stopped, in bits from the stretch's start
};

}  // namespace unvlz
