#pragma once
// Several decoding chains over one split segment of payload, for speed.
//
// A single bit stream is a serial chain: every lookup waits for the length of
// the one before. So a split segment is cut into kChains equal shares; chain
// 0 starts at the true position, the others start blind at the start of
// their shares (blind_start.h), and all run interleaved so their lookups
// overlap. Then, share by share, the true decoding steps from where the
// previous chain stopped onto one of the next chain's marks, and that chain's
// output is kept from there. Where two chains do not meet within the window,
// the rest is dropped and decoding stands where the last kept chain ended.

#include <cstddef>
#include <cstdint>

#include "decoder/bit_reader.h"
#include "decoder/decode_table.h"

namespace unvlz {

// Six: side by side a chain keeps two values in registers (table_chain.h),
// so six fit beside the loop's own. Measured on text, a tar of headers and a
// shared library: five are a few per cent slower, seven and eight no faster.
inline constexpr unsigned kChains = 6;
// But four where the codes are too long on average for the wide table to pay
// (decode_table.h): codes of about a byte resynchronise late, blind starts
// miss often, and a miss wastes the work of every chain after it. Measured
// on a tar of gzip files and on random bytes with two frequent values: four
// chains 18 % faster than six on one thread, 18 to 30 % on four.
inline constexpr unsigned kFewChains = 4;

struct SegmentResult {
    std::size_t produced;  // bytes written to `out`
    std::uint64_t bitPos;  // the bit where decoding stands afterwards
};

// How many bits past the start of its share a blind chain notes marks in.
// Measured on text, a tar of headers and a shared library: half the blind
// starts meet the true boundaries within 22 to 28 bits, 99 in 100 within 170
// to 452. A miss costs the rest of the segment, decoded again, so 512 keeps
// the misses rare (1 in 1,000 joins on text and headers, 14 in 1,000 on the
// library, whose long runs of a 2-bit code resynchronise late) while noting
// costs a blind chain a few dozen lookups against the 87 Kibit of its share;
// 256 and 1024 measured no faster.
inline constexpr unsigned kSegmentMarkBits = 512;

// The bits the decoder hands to one split segment at a time, and what it may
// yield: every code is at least one bit, so never more bytes than bits. Long
// enough that the blind starts and the joins cost little (64 KiB halved
// their cost against 32 KiB), short enough that a segment's input, output
// and scratch stay in the second-level cache.
inline constexpr std::uint64_t kSegmentBits = 64 * 1024 * 8;
// Each share must hold its window of marks several times over, or the
// chains would spend their time meeting. A segment may be shorter than
// kSegmentBits (the last ones of a payload or a stretch), down to this, for
// either number of chains.
inline constexpr std::uint64_t kMinShareBits = 4 * kSegmentMarkBits;
inline constexpr std::uint64_t kMinSegmentBits = kChains * kMinShareBits;
static_assert(kSegmentBits >= kMinSegmentBits, "the chains need room to meet");

// What a segment may read and write beyond its bits: it loads no byte at or
// past end / 8 + kSegmentReadBytes, and writes at most one byte per bit plus
// kSegmentWriteSlack into `out`. A join may load at a bit just short of the
// end, kLoadBytes from there; a lookup stores a whole word (kEntryStoreBytes)
// where it may keep one byte. Both are rounded up to 16, twice the larger
// need.
inline constexpr std::size_t kSegmentReadBytes = 16;
inline constexpr std::size_t kSegmentWriteSlack = 16;
static_assert(kSegmentReadBytes >= kLoadBytes, "a join may load at a bit just short of the end");
// A chain but the last may run up to a round of the wide table past the end
// of its share, into the next one's window, so that the join finds it there
// (split_segment.cpp); it writes a byte per bit of that too.
inline constexpr std::size_t kShareOverrunBytes = 56;
// The scratch a split segment of `bits` bits needs: each blind share's bytes,
// its overrun and its slack (for the most chains).
constexpr std::uint64_t SegmentScratchBytes(std::uint64_t bits) {
    return bits + (kShareOverrunBytes + kSegmentWriteSlack) * kChains;
}

// Decodes codes starting at bit `start` of `in`, in a split segment ending
// at bit `end`. Needs: `in` readable for end / 8 + kSegmentReadBytes bytes,
// all payload; end - start at least kMinSegmentBits; `out` room for
// (end - start) + kSegmentWriteSlack bytes and `scratch` for
// SegmentScratchBytes(end - start) (a code is at least one bit long). It
// stops at a code longer than the table; the caller goes on from `bitPos`,
// with the tree where need be. For each of the tables, by
// `chains` chains: kChains or kFewChains (SegmentChains says which).
template <typename Table>
SegmentResult DecodeSegmentSplit(const Table& table, const std::uint8_t* in, std::uint64_t start, std::uint64_t end,
                                 std::uint8_t* out, std::uint8_t* scratch, unsigned chains = kChains);
extern template SegmentResult DecodeSegmentSplit(const DecodeTable&, const std::uint8_t*, std::uint64_t, std::uint64_t,
                                                 std::uint8_t*, std::uint8_t*, unsigned);
extern template SegmentResult DecodeSegmentSplit(const NarrowDecodeTable&, const std::uint8_t*, std::uint64_t,
                                                 std::uint64_t, std::uint8_t*, std::uint8_t*, unsigned);
extern template SegmentResult DecodeSegmentSplit(const SmallDecodeTable&, const std::uint8_t*, std::uint64_t,
                                                 std::uint64_t, std::uint8_t*, std::uint8_t*, unsigned);

// How many chains to split segments of codes of these lengths into.
inline unsigned SegmentChains(const CodeLengths& lengths) { return WideTablePays(lengths) ? kChains : kFewChains; }

}  // namespace unvlz
