#pragma once
// Chains of table lookups over a payload held in memory: the state of the
// fast decoding loops. A chain is three values (where the payload is, the bit
// where decoding stands, where output goes next); side by side (RunRounds)
// a chain keeps two in registers, so that six fit at once.

#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "decoder/bit_reader.h"
#include "decoder/decode_table.h"

namespace unvlz {

// Four lookups follow each load.
inline constexpr unsigned kLookupsPerRefill = 4;
// The most bits one round of a table's lookups moves a chain.
template <typename Table>
inline constexpr unsigned kRoundBitsOf = unsigned{kLookupsPerRefill * Table::kBits};
inline constexpr unsigned kRoundBits = kRoundBitsOf<DecodeTable>;
static_assert(kRoundBits <= kLoadBits, "four lookups of the wide table fit one load");
// RunRounds adds a round's entries up, lengths in a 6-bit field.
static_assert(kRoundBits < 64, "a round's lengths add up inside their field");
static_assert(kRoundBitsOf<NarrowDecodeTable> <= kRoundBits, "the narrow table's rounds are no longer");
static_assert(kRoundBitsOf<SmallDecodeTable> <= kRoundBits, "the small table's rounds are no longer");
// Every lookup stores its entry whole, as one 4-byte word, whatever its
// count, so a store reaches up to kEntryStoreBytes past the output so far.
inline constexpr std::size_t kEntryStoreBytes = 4;
// The most bytes one round writes (3 per lookup); its last store may reach
// one byte past them, so callers keep room for that.
inline constexpr std::size_t kRoundOutput = kLookupsPerRefill * 3;
static_assert(kEntryStoreBytes == sizeof(std::uint32_t), "an entry is stored as one word");

struct TableChain {
    const std::uint8_t* in;
    std::uint64_t bitPos;  // the next payload bit, counted from `in`
    std::uint8_t* outNext;

    // One load and up to four lookups, each checked. False (and the chain
    // stands just before it) at a code longer than the table. The caller
    // keeps the load's bytes, bitPos / 8 + kLoadBytes, within the bytes read.
    template <typename Table>
    bool Round(const Table& table) {
        std::uint64_t bits = LoadBits(in, bitPos);
        for (unsigned k = 0; k < kLookupsPerRefill; ++k) {
            const std::uint32_t e = table.multi[bits & Table::kMask];
            if (EntryCount(e) == 0) return false;
            std::memcpy(outNext, &e, kEntryStoreBytes);
            outNext += EntryCount(e);
            bits >>= EntryLength(e);
            bitPos += EntryLength(e);
        }
        return true;
    }
};

// `rounds` rounds of N chains side by side, lookup by lookup, so the core
// overlaps their waits on the table. The caller has worked out that every
// chain has kRoundBitsOf<Table> * rounds bits ahead of it, plus kLoadBytes
// for the last load, and room for kRoundOutput * rounds bytes and a store.
//
// Nothing is checked, and a chain keeps two values in registers: its bits,
// and its place, which is where it writes (its offset from the first chain's
// output, 64 times over) plus, below, the bits it moved in this round.
// Adding an entry's length-and-count to the place moves both at once; the
// round's lengths add up to at most kRoundBits, so they never carry into the
// offset. A code longer than the table has an entry of length 0 and count 0,
// which leaves the chain where it is, round after round, writing nothing
// that counts; the caller finds it standing there afterwards. (Only a
// damaged table has such codes in the wide table; checking for them every
// round cost the chains 3 % on every file.)
template <typename Table, std::size_t N>
[[gnu::always_inline]] inline void RunRounds(const Table& table, std::array<TableChain, N>& chains,
                                             std::uint64_t rounds) {
    static_assert(N > 0);
    constexpr unsigned kPlaceShift = 6;
    static_assert(kRoundBitsOf<Table> < (1u << kPlaceShift), "a round's bits stay below the offset");
    const std::uint8_t* const in = chains[0].in;
    // The offsets are signed: the chains write into different buffers. Their
    // difference is far below 2^57, so it survives the shift.
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(chains[0].outNext);
    std::uint64_t bitPos[N];
    std::uint64_t place[N];
    for (std::size_t k = 0; k < N; ++k) {
        assert(chains[k].in == in);
        bitPos[k] = chains[k].bitPos;
        place[k] = (reinterpret_cast<std::uintptr_t>(chains[k].outNext) - base) << kPlaceShift;
    }
    const auto at = [base](std::uint64_t p) {
        return reinterpret_cast<std::uint8_t*>(
            base + static_cast<std::uintptr_t>(static_cast<std::int64_t>(p) >> kPlaceShift));
    };
    for (; rounds > 0; --rounds) {
        std::uint64_t bits[N];
        for (std::size_t k = 0; k < N; ++k) bits[k] = LoadBits(in, bitPos[k]);
        for (unsigned j = 0; j < kLookupsPerRefill; ++j) {
            for (std::size_t k = 0; k < N; ++k) {
                const std::uint32_t e = table.multi[bits[k] & Table::kMask];
                std::memcpy(at(place[k]), &e, kEntryStoreBytes);
                bits[k] >>= EntryLengthAndCount(e) & 63;
                place[k] += EntryLengthAndCount(e);
            }
        }
        for (std::size_t k = 0; k < N; ++k) {
            const unsigned moved = place[k] & ((1u << kPlaceShift) - 1);
            place[k] -= moved;
            bitPos[k] += moved;
        }
    }
    for (std::size_t k = 0; k < N; ++k) {
        chains[k].bitPos = bitPos[k];
        chains[k].outNext = at(place[k]);
    }
}

}  // namespace unvlz
