#pragma once
// One chain of table lookups over a payload held in memory: the state of the
// fast decoding loop, three values only (where the payload is, the bit where
// decoding stands, where output goes), so that four chains fit in registers
// at once. Each round loads the 8 bytes holding the next bit, shifts them
// down to it (at least 57 valid bits) and makes four lookups; the caller
// keeps (pos / 8) + 8 within the bytes actually read.

#include <cstdint>
#include <cstring>

#include "decoder/decode_table.h"

namespace unvlz {

// Four lookups of at most kTableBits bits follow each load of 57+ bits.
inline constexpr unsigned kLookupsPerRefill = 4;
static_assert(kLookupsPerRefill * kTableBits <= 57, "four lookups fit one load");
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

    // One load and up to four lookups. False (and the chain stands just
    // before it) at a code longer than the table.
    bool Round(const DecodeTable& table) {
        std::uint64_t bitbuf = Load64(in + (pos >> 3)) >> (pos & 7);
        constexpr std::uint32_t mask = kTableSize - 1;
        for (unsigned k = 0; k < kLookupsPerRefill; ++k) {
            const std::uint32_t e = table.multi[bitbuf & mask];
            if (EntryCount(e) == 0) return false;
            const std::uint32_t symbols = e >> 8;
            std::memcpy(o, &symbols, 4);
            o += EntryCount(e);
            bitbuf >>= EntryLength(e);
            pos += EntryLength(e);
        }
        return true;
    }
};

}  // namespace unvlz
