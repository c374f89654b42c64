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
#include <span>

#include "decoder/payload_decoder.h"
#include "decoder/stretch_decoder.h"
#include "encoder/coding_tree.h"
#include "encoder/read_at.h"
#include "host/input_stream.h"

namespace unvlz {

// Decodes `size` bytes from the payload of `payloadLength` bytes into
// `output`, with `helpers` helper threads; the calling thread joins and
// writes. The same results as DecodePayload, `bitsUsed` included.
// `stretchBytes` is kStretchBytes but in tests, which pass small stretches
// (at least kMinStretchBytes) so that a short payload crosses many seams and
// blind starts.
DecodeResult DecodePayloadThreaded(const vlz::DecoderTree& tree, std::uint64_t size, const vlz::ReadAt& payload,
                                   std::uint64_t payloadLength, ByteSink& output, unsigned helpers,
                                   std::uint64_t* bitsUsed = nullptr, std::size_t stretchBytes = kStretchBytes);

// A pipe hands its bytes over at some 2 GB/s at best, and a helper decodes
// a stretch of text at some 0.6 GB/s of payload: a few helpers keep up with
// the pipe, and more only wait and take memory and the memory bus from the
// writer upstream. Measured from cat on 15 CPUs, 64 MB of text: 14 helpers
// 1509 MB/s, 8 1617, 6 1634; the header tar 1992, 2122 and 2028.
inline constexpr unsigned kMostArrivingHelpers = 8;

// The same for a payload that arrives while it is decoded (a pipe): read
// from `stream`, whose bound the caller has set to the most the payload can
// take (`bound` bytes), by one more thread that reads it ahead into memory
// as fast as it comes, while the helpers (kMostArrivingHelpers of them at
// most) decode what is in. Memory stays at the stretches in flight and a few
// chunks, whatever the payload's length.
// Where the decoding is complete, the bytes read past the payload's end are
// the stream's next ones again, and before them as many of the payload's
// last bytes as `tail` asks for, where they are still held (`tail->given`
// says how many): a caller that looks for a trailer the codes ran into
// reads those first.
struct PayloadTail {
    std::size_t wanted = 0;
    std::size_t given = 0;
};
DecodeResult DecodeArrivingPayload(const vlz::DecoderTree& tree, std::uint64_t size, host::InputStream& stream,
                                   std::uint64_t bound, ByteSink& output, unsigned helpers,
                                   std::uint64_t* bitsUsed = nullptr, std::size_t stretchBytes = kStretchBytes,
                                   PayloadTail* tail = nullptr);

}  // namespace unvlz
