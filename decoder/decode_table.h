#pragma once
// Lookup tables that decode the next payload bits in one step.
//
// Entry i of a table of B bits describes what the bits of i (taken lowest bit
// first, as the payload stores them) decode to: up to three whole codes.
// Every code a writer-made container can hold is at most vlz::kMaxCodeLength
// (13) bits and almost all are far shorter, so one lookup yields one to three
// bytes. An entry whose first code is longer than the table reaches (only a
// damaged table has such codes in the wide table) holds no symbol, and the
// decoder walks the tree for that one code instead.
//
// Entry layout, chosen so the hot loops store an entry whole and shift by it:
//   bytes 0..2   the decoded bytes, first in byte 0 (zero past the count);
//                a 4-byte store of the entry writes them, and its fourth
//                byte lands where the next store starts over it
//   bits 24..29  bits consumed by the whole codes (0 for a long code)
//   bits 30..31  how many codes (0..3)
// so entry >> 24 is the length with the count above it: a 64-bit shift by
// it uses the length alone, and adding it up adds the lengths in its low six
// bits and the counts above them.

#include <array>
#include <cstdint>

#include "decoder/bit_reader.h"
#include "encoder/coding_tree.h"

namespace unvlz {

template <unsigned Bits>
struct DecodeTableOf {
    static constexpr unsigned kBits = Bits;
    static constexpr std::size_t kEntries = std::size_t{1} << Bits;
    static constexpr std::uint32_t kMask = kEntries - 1;
    static_assert(Bits < 64, "the bits one lookup consumes fit the length field");
    static_assert(Bits < 16, "where an entry's codes start fits four bits");

    std::array<std::uint32_t, kEntries> multi;  // up to three codes, layout above
    // Where the second and third codes of the multi entry start, in bits
    // past its first: bits 0..3 and 4..7 (so that a blind start notes every
    // code of an entry; blind_start.h).
    std::array<std::uint8_t, kEntries> inner;
    // The first code alone (layout below). Used where every code boundary
    // matters.
    std::array<std::uint16_t, kEntries> single;
};

// The wide table, 14 bits: every code of a writer-made container fits it, and
// a lookup yields an eighth to a fifth more bytes than at 12 bits (measured
// on text, a tar of headers and a shared library), which the one-thread
// decoder turns into 4 to 14 % more speed. It costs 112 KiB, most of it
// outside the first-level cache, and about 50 us to build.
inline constexpr unsigned kTableBits = 14;
using DecodeTable = DecodeTableOf<kTableBits>;
static_assert(kTableBits > vlz::kMaxCodeLength, "a writer-made code never stops the wide table's chains");

// The narrow table, 12 bits: 28 KiB, built in about 12 us, for payloads too
// short to win the wide table's cost back, or of codes too long on average
// for it to yield more (payload_decoder.cpp).
inline constexpr unsigned kNarrowTableBits = 12;
using NarrowDecodeTable = DecodeTableOf<kNarrowTableBits>;

// The small table, 10 bits: 7 KiB, built in a quarter of the narrow one's
// time, for payloads below 64 KiB whose codes it holds, where building a
// table is a large part of a file's decoding. Measured on 1,000 files each of 4 to 64 KB of text on
// one thread, against the narrow table: 6 to 13 us less CPU a file, its
// lookups' fewer bytes included (9 bits gave the same below 16 KB and less
// above; 11 bits half the gain).
inline constexpr unsigned kSmallTableBits = 10;
using SmallDecodeTable = DecodeTableOf<kSmallTableBits>;

inline constexpr unsigned kEntryLengthShift = 24;
constexpr std::uint32_t MultiEntry(std::uint32_t symbols, unsigned count, unsigned length) {
    return symbols | (length << kEntryLengthShift) | (count << 30);
}
// The length with the count above it (bits 0..5 and 6..7).
constexpr std::uint32_t EntryLengthAndCount(std::uint32_t entry) { return entry >> kEntryLengthShift; }
constexpr unsigned EntryLength(std::uint32_t entry) { return EntryLengthAndCount(entry) & 63; }
constexpr unsigned EntryCount(std::uint32_t entry) { return entry >> 30; }
constexpr std::uint32_t EntrySymbols(std::uint32_t entry) { return entry & 0xFFFFFF; }

// A single entry: the code's byte in bits 0..7, its length in bits 8..15
// (0 for a long code).
constexpr std::uint16_t SingleEntry(std::uint8_t symbol, unsigned length) {
    return static_cast<std::uint16_t>(symbol | (length << 8));
}
constexpr unsigned SingleLength(std::uint16_t entry) { return entry >> 8; }
constexpr std::uint8_t SingleSymbol(std::uint16_t entry) { return static_cast<std::uint8_t>(entry); }

// The single entry for the payload bits at `bitPos` of `in` (a load there
// must stay within what was read).
template <unsigned Bits>
std::uint16_t SingleAt(const DecodeTableOf<Bits>& table, const std::uint8_t* in, std::uint64_t bitPos) {
    return table.single[LoadBits(in, bitPos) & DecodeTableOf<Bits>::kMask];
}

// Builds the tables for a tree with at least two leaves.
template <unsigned Bits>
void BuildDecodeTable(const vlz::DecoderTree& tree, DecodeTableOf<Bits>& table);
extern template void BuildDecodeTable(const vlz::DecoderTree&, DecodeTable&);
extern template void BuildDecodeTable(const vlz::DecoderTree&, NarrowDecodeTable&);
extern template void BuildDecodeTable(const vlz::DecoderTree&, SmallDecodeTable&);

// The lengths of a tree's codes: the shortest and the longest, and their
// mean over the values as often as they occur. A leaf's weight is the
// value's share of 254, plus one: the weights less one stand for the shares.
struct CodeLengths {
    unsigned shortest = 0;
    unsigned longest = 0;
    double mean = 0;
};
CodeLengths MeasureCodes(const vlz::DecoderTree& tree);

// Whether the wide table decodes codes of these lengths faster than the
// narrow one: where the codes are short on average, a wide lookup yields
// more bytes, while with codes of about a byte it yields no more and its
// lookups spread over all its entries, far beyond the first-level cache; and
// where some code is longer than the narrow table holds, which would stop
// its chains. Measured on mixes of random bytes and a few frequent values,
// the two tables are as fast at a mean of 7.55 (as MeasureCodes finds it;
// the codes' true mean 7.38 bits), and the narrow one 8 % faster at 7.82
// (7.78); text, headers and a shared library lie below 6, where the wide one
// is 4 to 14 % faster.
inline constexpr double kWideTableMeanBits = 7.6;
constexpr bool WideTablePays(const CodeLengths& lengths) {
    return lengths.longest > kNarrowTableBits || lengths.mean <= kWideTableMeanBits;
}

// True when every leaf lies at depth 8: a full 256-leaf tree of equal codes,
// as random or already-compressed data gives. Then each payload byte is
// exactly one code and decoding is a byte-for-byte substitution.
bool AllCodesAreBytes(const vlz::DecoderTree& tree, std::array<std::uint8_t, 256>& byteMap);

}  // namespace unvlz
