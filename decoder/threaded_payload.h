#pragma once
// Payload decoding on several threads.
//
// The payload is one bit stream with no restart points, but prefix codes
// resynchronise (blind_start.h). So the payload is cut into stretches, and
// helpers decode each stretch blind from its first bit, noting marks in its
// first bits. The owner stitches the stretches together in order: the true
// decoding stands where the previous stretch ended; it steps from there onto
// a mark, and from that mark on the stretch's output is exactly the true
// decoding's. A stretch where the two never meet is decoded again from the
// true position.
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
// costs 4,096 single lookups against a stretch's 2 Mibit.
inline constexpr unsigned kStretchMarkBits = 4096;
// The shortest stretch a test may ask for: one that holds its window.
inline constexpr std::size_t kMinStretchBytes = kStretchMarkBits / 8;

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
