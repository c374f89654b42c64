#pragma once
// Decoding a span of a payload held in memory with no end to watch for: the
// caller has read enough bytes past it that every code starting in it ends
// inside what was read. Helpers decode their stretches with it, blind; the
// calling thread decodes a stretch again with it where the true decoding
// does not meet the blind one. Every code is decoded exactly as the tree
// says: by the table where the table reaches, by the tree where a code is
// longer.

#include <cstddef>
#include <cstdint>

#include "decoder/decode_table.h"
#include "decoder/split_segment.h"
#include "decoder/tree_walk.h"
#include "encoder/coding_tree.h"

namespace unvlz {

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
    return bits >= kSegmentBits ? SegmentScratchBytes(kSegmentBits) : 0;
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

}  // namespace unvlz
