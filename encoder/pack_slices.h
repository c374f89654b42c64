#pragma once
// Packing on several threads: each helper packs whole slices, and the owner
// writes them out in order.
//
// A slice's codes start wherever the previous slice's ended, which is known
// only once that one is packed. So each helper packs its slice from bit 0 of
// a buffer of its own, learns its length in bits, waits for the previous
// slice's end, and moves its bits up by that end's place within a byte (0 to
// 7), which the buffer's cache still holds. The owner then only joins the
// one byte the two slices share at each seam. The bytes written are exactly
// those one packer going through the whole input would have made.

#include <cstdint>
#include <functional>
#include <span>

#include "encoder/packer.h"
#include "encoder/slices.h"

namespace vlz {

// Hands out payload bytes in order.
using WritePayload = std::function<void(std::span<const std::byte> bytes)>;

// Packs the input's `length` bytes with `prototype`'s code book (a packer
// that has packed nothing), read through `read` by `helpers` threads, into
// `write`. A slice that reads short, or holds a value without a code, calls
// `changed`. `packed` (when given) hears of each slice's input bytes once
// they are written, in order, on the calling thread. Gives the payload's
// length in bytes. `sliceBytes` is kSliceBytes but in tests, which pass small
// slices so that a short input crosses many seams.
using SlicePacked = std::function<void(std::size_t inputBytes)>;
std::uint64_t PackSlices(const BitPacker& prototype, const ReadAt& read, std::uint64_t length, unsigned helpers,
                         const OnChanged& changed, const WritePayload& write, const SlicePacked& packed = {},
                         std::size_t sliceBytes = kSliceBytes);

// Moves the first `bits` bits of `bytes` up by `shift` (0 to 7) places, low
// bits first, in place; the low `shift` bits of the first byte become 0.
// The bits above the first `bits` must be 0 within their byte; `bytes` has
// room for 16 bytes past those that hold the digits.
void ShiftBitsUp(std::uint8_t* bytes, std::uint64_t bits, unsigned shift);

}  // namespace vlz
