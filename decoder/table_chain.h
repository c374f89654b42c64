#pragma once
// Chains of table lookups over a payload held in memory: the state of the
// fast decoding loops. A chain is three values only (where the payload is,
// the bit where decoding stands, where output goes), so that four chains fit
// in registers at once.

#include <array>
#include <cstdint>
#include <cstring>

#include "decoder/decode_table.h"

namespace unvlz {

// Four lookups of at most kTableBits bits follow each 8-byte load, which
// holds at least 57 bits from the position on.
inline constexpr unsigned kLookupsPerRefill = 4;
inline constexpr unsigned kRoundBits = kLookupsPerRefill * kTableBits;
static_assert(kRoundBits <= 56, "four lookups fit one load, below the marker bit");
// The most bytes one round writes (3 per lookup); it may store one byte past
// them, as an entry is stored as 4 bytes, so callers keep room for that.
inline constexpr std::size_t kRoundOutput = kLookupsPerRefill * 3;

inline std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

struct TableChain {
    const std::uint8_t* in;
    std::uint64_t pos;  // the next payload bit, counted from `in`
    std::uint8_t* o;

    static TableChain At(const std::uint8_t* in, std::uint64_t position, std::uint8_t* out) {
        return {in, position, out};
    }
    std::uint64_t Position() const { return pos; }

    // One load and up to four lookups, each checked. False (and the chain
    // stands just before it) at a code longer than the table. The caller
    // keeps (pos / 8) + 8 within the bytes actually read.
    bool Round(const DecodeTable& table) {
        std::uint64_t bitbuf = Load64(in + (pos >> 3)) >> (pos & 7);
        constexpr std::uint32_t mask = kTableSize - 1;
        for (unsigned k = 0; k < kLookupsPerRefill; ++k) {
            const std::uint32_t e = table.multi[bitbuf & mask];
            if (EntryCount(e) == 0) return false;
            const std::uint32_t symbols = EntrySymbols(e);
            std::memcpy(o, &symbols, 4);
            o += EntryCount(e);
            bitbuf >>= EntryLength(e);
            pos += EntryLength(e);
        }
        return true;
    }
};

// `rounds` rounds of N chains side by side, lookup by lookup, so the core
// overlaps their waits on the table. The caller has worked out that every
// chain has kRoundBits * rounds bits ahead of it, plus 8 bytes for the last
// load, and room for kRoundOutput * rounds bytes. Nothing is checked per
// lookup: the loaded bits are cut at bit 56 and a marker bit set there, so
// after the four lookups the marker's place tells how far the chain moved.
// A code longer than the table has an entry of length 0 and count 0, which
// leaves the chain where it is; a round that moves a chain by nothing means
// it stands at such a code, and the rounds stop there (false).
template <std::size_t N>
[[gnu::always_inline]] inline bool RunRounds(const DecodeTable& table, std::array<TableChain, N>& chains, std::uint64_t rounds) {
    static_assert(N > 0);
    constexpr std::uint64_t kMarker = std::uint64_t{1} << 56;
    constexpr std::uint32_t mask = kTableSize - 1;
    const std::uint8_t* const in = chains[0].in;
    std::uint64_t pos[N];
    std::uint8_t* o[N];
    for (std::size_t k = 0; k < N; ++k) {
        pos[k] = chains[k].pos;
        o[k] = chains[k].o;
    }
    bool stalled = false;
    for (; rounds > 0; --rounds) {
        std::uint64_t bits[N];
        for (std::size_t k = 0; k < N; ++k)
            bits[k] = ((Load64(in + (pos[k] >> 3)) >> (pos[k] & 7)) & (kMarker - 1)) | kMarker;
        for (unsigned j = 0; j < kLookupsPerRefill; ++j) {
            for (std::size_t k = 0; k < N; ++k) {
                const std::uint32_t e = table.multi[bits[k] & mask];
                const std::uint32_t symbols = EntrySymbols(e);
                std::memcpy(o[k], &symbols, 4);
                o[k] += EntryCount(e);
                bits[k] >>= EntryLength(e);
            }
        }
        for (std::size_t k = 0; k < N; ++k) {
            // The marker moved down from bit 56 by the bits consumed.
            const unsigned moved = static_cast<unsigned>(__builtin_clzll(bits[k])) - 7;
            stalled |= moved == 0;
            pos[k] += moved;
        }
        if (stalled) break;
    }
    for (std::size_t k = 0; k < N; ++k) {
        chains[k].pos = pos[k];
        chains[k].o = o[k];
    }
    return !stalled;
}

}  // namespace unvlz
