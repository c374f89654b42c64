#pragma once
// Packs code digits into payload bytes, first digit in the lowest bit.
//
// Codes sit in a 64-bit accumulator as (bits, length) pairs; whole bytes are
// stored eight at a time and the accumulator shifted down. The hot loop takes
// four symbols per round: 4 x 13 code bits plus at most 7 bits carried over
// stay below 64, so no bit is lost between flushes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "encoder/codes.h"

namespace vlz {

static_assert(4 * kMaxCodeLength + 7 <= 64, "four codes and a partial byte fit the accumulator");

class BitPacker {
public:
    explicit BitPacker(const CodeBook& book) : book_(book) {}

    // Appends the codes of `bytes` to `out`, complete bytes only. Returns false
    // (and stops) at a byte value that has no code: the input changed.
    bool Pack(std::span<const std::byte> bytes, std::vector<std::byte>& out);

    // Appends the last partial byte, zero bits above its digits, if any.
    void Finish(std::vector<std::byte>& out);

    // Payload bytes this many input bytes can make at the most, for sizing
    // `out` before Pack.
    static std::size_t MaxOutput(std::size_t inputBytes) { return (inputBytes * kMaxCodeLength) / 8 + 16; }

private:
    const CodeBook& book_;
    std::uint64_t accumulator_ = 0;
    unsigned count_ = 0;  // digits in the accumulator, below 8 between calls
};

}  // namespace vlz
