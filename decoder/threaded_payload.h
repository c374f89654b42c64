#pragma once
// Payload decoding on several threads.
//
// The payload is one bit stream with no restart points, but prefix codes
// resynchronise: decoding started at an arbitrary bit soon falls onto the
// true code boundaries. So the payload is cut into stretches, and helpers
// decode each stretch blind from its first bit, noting where codes start
// in its first bits. The owner takes the stretches in order: the true
// decoding stands where the previous stretch ended; it steps code by code
// from there until it reaches a boundary the blind decoding noted, and from
// that boundary on the stretch's output is exactly the true decoding's. A
// stretch where the two never meet is decoded again from the true position.
// The last bytes, where the payload may end early, go through the checked
// one-thread decoder. So the result, a truncation included, is exactly the
// one-thread decoder's. A single helper gains nothing from stretches (it
// would decode each blind, then have it joined): it runs the one-thread
// decoder, and the calling thread writes behind it.

#include <cstdint>
#include <functional>
#include <span>

#include "decoder/payload_decoder.h"
#include "encoder/coding_tree.h"

namespace unvlz {

// Fills `buffer` from payload byte `offset` on; gives the bytes read (fewer
// only at the payload's end).
using PayloadAt = std::function<std::size_t(std::uint64_t offset, std::span<std::byte> buffer)>;

// The stretch each helper decodes at a time, in payload bytes.
inline constexpr std::size_t kStretchBytes = 256 * 1024;
// The shortest stretch a test may ask for: one that holds its window of marks.
inline constexpr std::size_t kMinStretchBytes = 512;

// Decodes `size` bytes from the payload of `payloadLength` bytes into
// `output`, with `helpers` helper threads; the calling thread joins and
// writes. The same results as DecodePayload, `bitsUsed` included.
// `stretchBytes` is kStretchBytes but in tests, which pass small stretches
// (at least kMinStretchBytes) so that a short payload crosses many seams and
// blind starts.
DecodeResult DecodePayloadThreaded(const vlz::DecoderTree& tree, std::uint64_t size, const PayloadAt& payload,
                                   std::uint64_t payloadLength, ByteSink& output, unsigned helpers,
                                   std::uint64_t* bitsUsed = nullptr, std::size_t stretchBytes = kStretchBytes);

}  // namespace unvlz
