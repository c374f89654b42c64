#pragma once
// Several decoding chains over one stretch of payload, for speed.
//
// A single bit stream is a serial chain: every lookup waits for the length of
// the one before. Prefix codes resynchronise, though: decoding started at an
// arbitrary bit soon falls onto the true code boundaries. So a stretch is cut
// into kChains equal parts; chain 0 starts at the true position, the others
// start blind at the start of their parts, and all run interleaved so their
// lookups overlap. Each blind chain notes the boundaries of its first codes.
// Then, part by part, decoding steps code by code from where the previous
// chain stopped until it stands on one of the next chain's noted boundaries:
// from there on that chain decoded exactly what a true decoding would have,
// so its output is kept. Where two chains do not meet within the window, the
// rest is dropped and decoding stands where the last kept chain ended: the
// result is exact either way, and only the speed depends on the meetings.

#include <cstddef>
#include <cstdint>

#include "decoder/bit_reader.h"
#include "decoder/decode_table.h"

namespace unvlz {

inline constexpr unsigned kChains = 4;

struct SegmentResult {
    std::size_t produced;  // bytes written to `out`
    std::uint64_t bitPos;  // the bit where decoding stands afterwards
};

// How many bits past the start of its part a blind chain notes boundaries in.
inline constexpr unsigned kMeetWindow = 512;

// The stretch of payload the decoder hands over at a time, and what it may
// yield: every code is at least one bit, so never more bytes than bits. Long
// enough that the blind starts and the joins cost little, short enough that
// a segment's input, output and scratch stay in the second-level cache.
inline constexpr std::uint64_t kSegmentBits = 64 * 1024 * 8;
static_assert(kSegmentBits / kChains >= 4 * kMeetWindow, "the chains need room to meet");

// What a segment may read and write beyond its bits: it loads no byte at or
// past end / 8 + kSegmentReadBytes, and writes at most one byte per bit plus
// kSegmentWriteSlack into `out` (and into each part's stretch of scratch).
inline constexpr std::size_t kSegmentReadBytes = 16;
inline constexpr std::size_t kSegmentWriteSlack = 16;
static_assert(kSegmentReadBytes >= kLoadBytes, "a join may load at a bit just short of the end");

// Decodes codes starting at bit `start` of `in`, in a stretch ending at bit
// `end`. Needs: `in` readable for end / 8 + kSegmentReadBytes bytes, all
// payload; at least 4 * kMeetWindow bits in each of the kChains parts; `out`
// room for (end - start) + kSegmentWriteSlack bytes and `scratch` for
// (end - start) + kSegmentWriteSlack * kChains (a code is at least one bit
// long). It stops at a code longer than the table; the caller goes on from
// `bitPos`, with the tree where need be.
SegmentResult DecodeSegmentSplit(const DecodeTable& table, const std::uint8_t* in, std::uint64_t start,
                                 std::uint64_t end, std::uint8_t* out, std::uint8_t* scratch);

}  // namespace unvlz
