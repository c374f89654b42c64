#pragma once
// One chain of table lookups over a payload held in memory: the state of the
// fast decoding loop, kept small so that two chains fit in registers at once.
//
// Invariant: `bitbuf` holds the next `bitcount` payload bits from its lowest
// bit, and the bits above them are zero or also the right next bits; `p`
// points at the first byte not counted in `bitcount`. A refill loads 8 bytes
// at `p`, so the caller keeps p + 8 within the bytes actually read.

#include <cstdint>
#include <cstring>

#include "decoder/decode_table.h"

namespace unvlz {

// Four lookups of at most kTableBits bits follow each refill to 56+ bits.
inline constexpr unsigned kLookupsPerRefill = 4;
static_assert(kLookupsPerRefill * kTableBits <= 56, "four lookups fit one refill");
// The most bytes one refill round writes (3 per lookup), and the bytes it
// may store past them (an entry is stored as 4 bytes).
inline constexpr std::size_t kRoundOutput = kLookupsPerRefill * 3;
inline constexpr std::size_t kStoreSpill = 1;

inline std::uint64_t Load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

struct TableChain {
    const std::uint8_t* p;
    std::uint64_t bitbuf;
    unsigned bitcount;
    std::uint8_t* o;

    // Starts at bit `position` of `in`; needs 8 readable bytes at its byte.
    static TableChain At(const std::uint8_t* in, std::uint64_t position, std::uint8_t* out) {
        const std::uint8_t* p = in + (position >> 3);
        return {p + 7, Load64(p) >> (position & 7), 56 - static_cast<unsigned>(position & 7), out};
    }

    std::uint64_t Position(const std::uint8_t* in) const {
        return static_cast<std::uint64_t>(p - in) * 8 - bitcount;
    }

    void Refill() {
        bitbuf |= Load64(p) << bitcount;
        p += (63 - bitcount) >> 3;
        bitcount |= 56;
    }

    // One refill and up to four lookups. False (and the chain stands just
    // before it) at a code longer than the table.
    bool Round(const DecodeTable& table) {
        Refill();
        constexpr std::uint32_t mask = kTableSize - 1;
        for (unsigned k = 0; k < kLookupsPerRefill; ++k) {
            const std::uint32_t e = table.multi[bitbuf & mask];
            if (EntryCount(e) == 0) return false;
            const std::uint32_t symbols = e >> 8;
            std::memcpy(o, &symbols, 4);
            o += EntryCount(e);
            bitbuf >>= EntryLength(e);
            bitcount -= EntryLength(e);
        }
        return true;
    }
};

}  // namespace unvlz
