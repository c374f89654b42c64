#pragma once
// A lookup table that decodes the next kTableBits payload bits in one step.
//
// Entry i describes what the bits of i (taken lowest bit first, as the payload
// stores them) decode to: up to three whole codes. Every code a writer-made
// container can hold is at most vlz::kMaxCodeLength (13) bits and almost all
// are far shorter, so one lookup yields one to three bytes (about 1.4 to 1.6
// on real files). An entry whose first code is longer than the table reaches
// (a 13-bit code, or a damaged table) holds no symbol, and the decoder walks
// the tree for that one code instead.
//
// Entry layout, chosen so the hot loop needs one shift per field:
//   bits 0..5    bits consumed by the whole codes (0 for a long code); a
//                64-bit shift by the whole entry uses these bits alone
//   bits 6..29   the decoded bytes, first in the lowest byte
//   bits 30..31  how many codes (0..3)

#include <array>
#include <cstdint>

#include "decoder/bit_reader.h"
#include "encoder/coding_tree.h"

namespace unvlz {

// 12 bits: the table the fast loops read (`multi`) is then 16 KiB, which
// stays in a core's first-level data cache (32 to 48 KiB on the machines we
// measure) beside the payload and output streams; a 13th bit would double
// it, to spare the tree walk only the 13-bit codes of the rarest values. And
// four lookups of 12 bits fit one load (table_chain.h).
inline constexpr unsigned kTableBits = 12;
inline constexpr std::size_t kTableEntries = std::size_t{1} << kTableBits;
inline constexpr std::uint32_t kTableMask = kTableEntries - 1;
static_assert(6 + 3 * 8 + 2 == 32, "a length, three bytes and a count fill an entry");
static_assert(kTableBits < 64, "the bits one lookup consumes fit the length field");
static_assert(kTableBits < vlz::kMaxCodeLength, "as said above, the longest codes go by the tree");

struct DecodeTable {
    std::array<std::uint32_t, kTableEntries> multi;  // up to three codes, layout above
    // The first code alone (layout below). Used where every code boundary
    // matters.
    std::array<std::uint16_t, kTableEntries> single;
};

constexpr std::uint32_t MultiEntry(std::uint32_t symbols, unsigned count, unsigned length) {
    return (symbols << 6) | (count << 30) | length;
}
constexpr unsigned EntryLength(std::uint32_t entry) { return entry & 63; }
constexpr unsigned EntryCount(std::uint32_t entry) { return entry >> 30; }
constexpr std::uint32_t EntrySymbols(std::uint32_t entry) { return entry >> 6; }

// A single entry: the code's byte in bits 0..7, its length in bits 8..15
// (0 for a long code).
constexpr std::uint16_t SingleEntry(std::uint8_t symbol, unsigned length) {
    return static_cast<std::uint16_t>(symbol | (length << 8));
}
constexpr unsigned SingleLength(std::uint16_t entry) { return entry >> 8; }
constexpr std::uint8_t SingleSymbol(std::uint16_t entry) { return static_cast<std::uint8_t>(entry); }

// The single entry for the payload bits at `bitPos` of `in` (a load there
// must stay within what was read).
inline std::uint16_t SingleAt(const DecodeTable& table, const std::uint8_t* in, std::uint64_t bitPos) {
    return table.single[LoadBits(in, bitPos) & kTableMask];
}

// Builds the tables for a tree with at least two leaves.
void BuildDecodeTable(const vlz::DecoderTree& tree, DecodeTable& table);

// True when every leaf lies at depth 8: a full 256-leaf tree of equal codes,
// as random or already-compressed data gives. Then each payload byte is
// exactly one code and decoding is a byte-for-byte substitution.
bool AllCodesAreBytes(const vlz::DecoderTree& tree, std::array<std::uint8_t, 256>& byteMap);

}  // namespace unvlz
