#pragma once
// Chains of table lookups over a payload held in memory: the state of the
// fast decoding loops. A chain is three values only (where the payload is,
// the bit where decoding stands, where output goes next), so that four chains
// fit in registers at once.

#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "decoder/bit_reader.h"
#include "decoder/decode_table.h"

namespace unvlz {

// Four lookups of at most kTableBits bits follow each load.
inline constexpr unsigned kLookupsPerRefill = 4;
inline constexpr unsigned kRoundBits = kLookupsPerRefill * kTableBits;
// RunRounds cuts the loaded bits here and sets a marker bit in their place.
inline constexpr unsigned kMarkerBit = 56;
static_assert(kMarkerBit < kLoadBits, "every bit below the marker is a loaded bit");
static_assert(kRoundBits <= kMarkerBit, "four lookups fit one load, below the marker bit");
// Every lookup stores its entry's symbols as one 4-byte word, whatever their
// count, so a store reaches up to kEntryStoreBytes past the output so far.
inline constexpr std::size_t kEntryStoreBytes = 4;
// The most bytes one round writes (3 per lookup); its last store may reach
// one byte past them, so callers keep room for that.
inline constexpr std::size_t kRoundOutput = kLookupsPerRefill * 3;
static_assert(kEntryStoreBytes == sizeof(std::uint32_t), "an entry's symbols are stored as one word");

struct TableChain {
    const std::uint8_t* in;
    std::uint64_t bitPos;  // the next payload bit, counted from `in`
    std::uint8_t* outNext;

    // One load and up to four lookups, each checked. False (and the chain
    // stands just before it) at a code longer than the table. The caller
    // keeps the load's bytes, bitPos / 8 + kLoadBytes, within the bytes read.
    bool Round(const DecodeTable& table) {
        std::uint64_t bits = LoadBits(in, bitPos);
        for (unsigned k = 0; k < kLookupsPerRefill; ++k) {
            const std::uint32_t e = table.multi[bits & kTableMask];
            if (EntryCount(e) == 0) return false;
            const std::uint32_t symbols = EntrySymbols(e);
            std::memcpy(outNext, &symbols, kEntryStoreBytes);
            outNext += EntryCount(e);
            bits >>= EntryLength(e);
            bitPos += EntryLength(e);
        }
        return true;
    }
};

// `rounds` rounds of N chains side by side, lookup by lookup, so the core
// overlaps their waits on the table. The caller has worked out that every
// chain has kRoundBits * rounds bits ahead of it, plus kLoadBytes for the
// last load, and room for kRoundOutput * rounds bytes and a store. Nothing is
// checked per lookup: the loaded bits are cut at kMarkerBit and a marker bit
// set there, so after the four lookups the marker's place tells how far the
// chain moved. A code longer than the table has an entry of length 0 and
// count 0, which leaves the chain where it is; a round that moves a chain by
// nothing means it stands at such a code, and the rounds stop there (false).
template <std::size_t N>
[[gnu::always_inline]] inline bool RunRounds(const DecodeTable& table, std::array<TableChain, N>& chains,
                                             std::uint64_t rounds) {
    static_assert(N > 0);
    constexpr std::uint64_t kMarker = std::uint64_t{1} << kMarkerBit;
    const std::uint8_t* const in = chains[0].in;
    std::uint64_t bitPos[N];
    std::uint8_t* outNext[N];
    for (std::size_t k = 0; k < N; ++k) {
        assert(chains[k].in == in);
        bitPos[k] = chains[k].bitPos;
        outNext[k] = chains[k].outNext;
    }
    bool stalled = false;
    for (; rounds > 0; --rounds) {
        std::uint64_t bits[N];
        for (std::size_t k = 0; k < N; ++k) bits[k] = (LoadBits(in, bitPos[k]) & (kMarker - 1)) | kMarker;
        for (unsigned j = 0; j < kLookupsPerRefill; ++j) {
            for (std::size_t k = 0; k < N; ++k) {
                const std::uint32_t e = table.multi[bits[k] & kTableMask];
                const std::uint32_t symbols = EntrySymbols(e);
                std::memcpy(outNext[k], &symbols, kEntryStoreBytes);
                outNext[k] += EntryCount(e);
                bits[k] >>= EntryLength(e);
            }
        }
        for (std::size_t k = 0; k < N; ++k) {
            // The marker moved down from kMarkerBit by the bits consumed.
            const unsigned moved = static_cast<unsigned>(__builtin_clzll(bits[k])) - (63 - kMarkerBit);
            stalled |= moved == 0;
            bitPos[k] += moved;
        }
        if (stalled) break;
    }
    for (std::size_t k = 0; k < N; ++k) {
        chains[k].bitPos = bitPos[k];
        chains[k].outNext = outNext[k];
    }
    return !stalled;
}

}  // namespace unvlz
