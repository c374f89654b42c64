#pragma once
// The payload's bits in memory, as the decoder's fast loops read them.
//
// A bit position counts bits from the start of a buffer: bit p is bit p % 8
// of byte p / 8, the lowest bit of each byte first, as the container stores
// the code digits. One load takes the kLoadBytes bytes from the byte that
// holds the position on, whole and unaligned; whoever loads at a position
// keeps those bytes readable (so a loop stops kLoadBytes short of the end of
// what was read). After the shift by p % 8, the loaded word holds at least
// kLoadBits bits from the position on.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace unvlz {

inline constexpr std::size_t kLoadBytes = 8;
inline constexpr unsigned kLoadBits = 8 * kLoadBytes - 7;
static_assert(kLoadBits == 57);

// The kLoadBytes bytes at `p`, little-endian.
inline std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, kLoadBytes);
    return v;
}

// The bits from `bitPos` on: bit 0 of the result is the bit at `bitPos`.
inline std::uint64_t LoadBits(const std::uint8_t* in, std::uint64_t bitPos) {
    return Load64(in + (bitPos >> 3)) >> (bitPos & 7);
}

}  // namespace unvlz
