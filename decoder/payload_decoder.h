#pragma once
// Payload decoding: the coded bits back into bytes.
//
// Bits are taken from the least significant bit of each payload byte upward;
// a "1" bit steps to the left child, a "0" to the right. Decoding stops after
// `size` bytes, so padding bits and bytes after the last code are never read.
// A payload that ends while a bit is still needed is a truncated container.

#include <cstddef>
#include <cstdint>
#include <span>

#include "encoder/coding_tree.h"

namespace unvlz {

// The I/O chunk: the decoder reads its source and writes its sink this many
// bytes at a time. Large enough that a call's cost vanishes against the
// bytes, small enough to stay in the second-level cache with the table.
inline constexpr std::size_t kChunkBytes = 256 * 1024;

struct ByteSource {
    virtual ~ByteSource() = default;
    // Fills up to buffer.size() bytes; 0 only at the end of the payload.
    virtual std::size_t Read(std::span<std::byte> buffer) = 0;
};

struct ByteSink {
    virtual ~ByteSink() = default;
    virtual void Write(std::span<const std::byte> bytes) = 0;
};

enum class DecodeResult {
    Complete,   // `size` bytes were produced
    Truncated,  // the payload ended while a bit was needed
    NoTree,     // bytes were asked for, but the weight table has no leaf
};

// On Complete, `bitsUsed` (when given) is where the last code ends: the
// number of payload bits decoded, counted from the source's first bit, so a
// caller can tell the padding of the last byte from whole bytes the codes
// never reached. `firstBit` (0 to 7) bits of the source's first byte are
// already used: a decoding that goes on from the middle of a payload.
DecodeResult DecodePayload(const vlz::DecoderTree& tree, std::uint64_t size, ByteSource& payload, ByteSink& output,
                           std::uint64_t* bitsUsed = nullptr, unsigned firstBit = 0);

}  // namespace unvlz
