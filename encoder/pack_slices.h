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
#include <memory>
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

// One slice in a slot, packed by a helper. Its buffers are made once; the
// fields below them are set afresh for each slice the slot holds.
struct Slice {
    explicit Slice(std::size_t sliceBytes);

    // Reads slice `index` of an input of `length` bytes and packs it from
    // bit 0 of `out`, learning its length in bits; calls `changed` where it
    // does not read as the survey saw it.
    void Pack(const BitPacker& prototype, const ReadAt& read, std::uint64_t length, std::uint64_t index,
              const OnChanged& changed);

    // Moves the packed bits up to the slice's place within its first byte,
    // once `start` is known.
    void ShiftToStart();

    std::size_t sliceBytes;
    std::unique_ptr<std::byte[]> in;
    // Room for the shift's whole words past what a packer may store.
    std::unique_ptr<std::uint8_t[]> out;
    std::uint64_t start = 0;  // in bits, from the payload's start
    std::uint64_t bits = 0;
};

// The seams between slices, on the calling thread: each slice's first byte
// is shared with the slice before it (or the ones before, for a slice of
// fewer than eight bits), so only the whole bytes are written at once and
// the last one is carried into the next slice.
class Seams {
public:
    // Writes the slice's whole bytes, its first joined with what was carried.
    void Join(Slice& slice, const WritePayload& write);
    // Writes the byte still carried, if any; gives the payload's length.
    std::uint64_t Finish(const WritePayload& write);

private:
    std::uint8_t carry_ = 0;  // the byte the next slice shares with the ones before
    unsigned carried_ = 0;    // and how many of its bits they filled
    std::uint64_t written_ = 0;
};

// The room ShiftBitsUp needs past the bytes that hold the digits: it works
// in whole 8-byte words and takes one byte more than the digits, so it
// reaches at most 8 bytes past them; 16 keeps a word to spare.
inline constexpr std::size_t kShiftRoomBytes = 16;

// Moves the first `bits` bits of `bytes` up by `shift` (0 to 7) places, low
// bits first, in place; the low `shift` bits of the first byte become 0.
// The bits above the first `bits` must be 0 within their byte; `bytes` has
// room for kShiftRoomBytes past those that hold the digits.
void ShiftBitsUp(std::uint8_t* bytes, std::uint64_t bits, unsigned shift);

}  // namespace vlz
