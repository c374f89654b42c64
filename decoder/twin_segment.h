#pragma once
// Two decoding chains over one stretch of payload, for speed.
//
// A single bit stream is a serial chain: every lookup waits for the length of
// the one before. Prefix codes resynchronise, though: decoding started at an
// arbitrary bit soon falls onto the true code boundaries. So one chain (A)
// decodes the first half of a stretch while a second (B) starts, blind, at its
// middle; both run interleaved. B notes the boundaries of its first codes; A,
// on reaching the middle, steps code by code until it stands on one of them.
// From that boundary on, B decoded exactly what A would have, so B's output
// from there is kept. If they do not meet within the window, B's work is
// dropped and A has simply decoded up to where it stopped: the result is
// exact either way, and only the speed depends on the meeting.

#include <cstddef>
#include <cstdint>

#include "decoder/decode_table.h"

namespace unvlz {

struct SegmentResult {
    std::size_t produced;   // bytes written to `out`
    std::uint64_t position; // the bit where decoding stands afterwards
};

// How many bits past the middle B's boundaries are noted in.
inline constexpr unsigned kMeetWindow = 512;

// Decodes codes starting at bit `start` of `in`, in a stretch ending at bit
// `end`. Needs: `in` readable for end / 8 + 16 bytes, all payload; at least
// 2 * kMeetWindow bits between start and end; `out` and `scratch` room for
// (end - start) + 16 bytes each (a code is at least one bit long). It stops
// at a code longer than the table, and never decodes a code beginning at or
// past `end`; the caller goes on from `position` (with the tree where a long
// code stopped it).
SegmentResult DecodeSegmentTwin(const DecodeTable& table, const std::uint8_t* in, std::uint64_t start, std::uint64_t end,
                                std::uint8_t* out, std::uint8_t* scratch);

}  // namespace unvlz
