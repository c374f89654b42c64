#pragma once
// Packs code digits into payload bytes, first digit in the lowest bit.
//
// Codes sit in a 64-bit accumulator as (bits, length) pairs; whole bytes are
// stored eight at a time and the accumulator shifted down. The hot loops take
// four symbols per round: 4 x 13 code bits plus at most 7 bits carried over
// stay below 64, so no bit is lost between flushes. On a long input the four
// are looked up as two pairs of bytes in a table of every pair's joined code,
// which halves the chain of shifts that each round waits on; on a short one,
// one by one in a table of each value's code. Two code books need no
// accumulator at all: a single value has the empty code, and 256 codes of
// 8 digits each turn every input byte into one payload byte.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "encoder/codes.h"
#include "host/byte_map.h"

namespace vlz {

static_assert(4 * kMaxCodeLength + 7 <= 64, "four codes and a partial byte fit the accumulator");

namespace detail {

// The code of a value, or the joined code of a byte pair (first | second <<
// 8): the first code's digits, then the second's. kAbsentPair in the length
// marks a value, or a pair with a value, that has no code.
struct PairCode {
    std::uint32_t bits;
    std::uint32_t length;
};
inline constexpr std::uint32_t kAbsentPair = 0x80000000u;
static_assert(2 * kMaxCodeLength <= 32, "two codes fit a pair's bits");
static_assert(2 * kMaxCodeLength < 31, "two codes' length stays clear of kAbsentPair");

// The digits waiting in the accumulator, fewer than 8 between rounds.
struct Digits {
    std::uint64_t accumulator;
    unsigned count;
};

// The loops over whole groups of four values, by pairs or by single values,
// each compiled for the baseline and for BMI2. Each stops before a group
// holding a value without a code; gives how many input bytes it took and
// moves `dst` past the whole bytes it stored.
using GroupLoop = std::size_t (*)(const PairCode* codes, const std::uint8_t* src, std::size_t n, std::uint8_t*& dst,
                                  Digits& digits);
std::size_t PackPairsPlain(const PairCode* pairs, const std::uint8_t* src, std::size_t n, std::uint8_t*& dst,
                           Digits& digits);
std::size_t PackPairsBmi2(const PairCode* pairs, const std::uint8_t* src, std::size_t n, std::uint8_t*& dst,
                          Digits& digits);
std::size_t PackSinglesPlain(const PairCode* singles, const std::uint8_t* src, std::size_t n, std::uint8_t*& dst,
                             Digits& digits);
std::size_t PackSinglesBmi2(const PairCode* singles, const std::uint8_t* src, std::size_t n, std::uint8_t*& dst,
                            Digits& digits);

}  // namespace detail

struct PackResult {
    std::size_t written;  // complete payload bytes stored
    bool complete;        // false: a byte value had no code (the input changed)
};

class BitPacker {
public:
    // Chooses the compiled form of the main loop from host::UsableCpuFeatures().
    // `inputLength`, where known, is how much the packer will be given: an
    // input below kPairTableFrom (the process's first one: below
    // kFirstPairTableFrom) is packed value by value, since building the pair
    // table (half a megabyte, up to 65,536 pairs joined) costs more than the
    // pairs save on so little. Either way the bytes are the same.
    explicit BitPacker(const CodeBook& book, std::uint64_t inputLength = UINT64_MAX);
    // Measured on text (bench/loop_limits): the table is built in 45 to
    // 75 us; value by value packs at about 0.77 ns a byte, the pairs at about
    // 0.54, so the table pays from about 200 KB (at 200 KB both packed at
    // 1,300 MB/s).
    static constexpr std::uint64_t kPairTableFrom = 256 * 1024;
    // That is in memory the allocator hands back already touched. A table
    // in fresh memory also costs its 128 new pages, about 0.25 ms, which the
    // pairs win back only from about a megabyte. So the first input of a
    // process that would take a table takes one from this size only: a run
    // of one file pays no pages it cannot win back. A second such input
    // shows a run of many files, which keeps the pages of its tables from
    // one file to the next (each thread pays for them once), so it and
    // every later one take a table from kPairTableFrom.
    static constexpr std::uint64_t kFirstPairTableFrom = 1024 * 1024;

    // A copy shares the other's tables, which never change after they are
    // built, and packs on from the other's digits; threads that pack slices
    // of one input each start from a copy of one packer that has packed
    // nothing.
    BitPacker(const BitPacker&) = default;

    // Packs `bytes` into `out`, which holds at least MaxOutput(bytes.size())
    // bytes; digits short of a whole byte wait for the next call or Finish.
    PackResult Pack(std::span<const std::byte> bytes, std::span<std::byte> out);

    // The last partial byte, zero bits above its digits, if any: 0 or 1 bytes
    // stored at `out`.
    std::size_t Finish(std::byte* out);

    // Digits packed so far that wait for a whole byte (0 to 7).
    unsigned PendingDigits() const { return count_; }

    // The same, appending to a growing buffer; for callers outside the hot
    // path (tests, tools) that do not manage the space themselves.
    bool Pack(std::span<const std::byte> bytes, std::vector<std::byte>& out);
    void Finish(std::vector<std::byte>& out);

    // Payload bytes this many input bytes can make at the most, plus room for
    // the loop's 8-byte stores.
    static std::size_t MaxOutput(std::size_t inputBytes) { return (inputBytes * kMaxCodeLength) / 8 + 16; }

private:
    enum class Kind { General, OneValue, WholeBytes };

    PackResult PackGeneral(const std::uint8_t* src, std::size_t n, std::uint8_t* dst);

    const CodeBook& book_;
    std::shared_ptr<const detail::PairCode[]> pairs_;  // built for the general case only
    std::array<detail::PairCode, 256> singles_{};      // each value's code, for the general case
    Kind kind_ = Kind::General;
    std::uint8_t onlyValue_ = 0;
    host::ByteMap byteCodes_{};  // each value's one payload byte, when all codes are 8 digits
    detail::GroupLoop packPairs_ = &detail::PackPairsPlain;
    detail::GroupLoop packSingles_ = &detail::PackSinglesPlain;
    std::uint64_t accumulator_ = 0;
    unsigned count_ = 0;  // digits in the accumulator, below 8 between calls
};

}  // namespace vlz
