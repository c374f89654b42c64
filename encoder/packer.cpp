#include "encoder/packer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstring>

#include "host/cpu.h"

namespace vlz {
namespace detail {

// Four values per round, looked up as `Lookups` codes (two pairs, or four
// single values), then one 8-byte store of the accumulator and a step over
// the whole bytes it holds. The count stays below 8 between rounds, and a
// round adds at most 4 * 13 digits, so the accumulator never holds more than
// 59.
template <unsigned Lookups>
[[gnu::always_inline]] inline std::size_t PackFours(const PairCode* codes, const std::uint8_t* src, std::size_t n,
                                                    std::uint8_t*& out, Digits& digits) {
    static_assert(Lookups == 2 || Lookups == 4, "a round is two pairs or four values");
    assert(digits.count < 8);
    std::uint64_t acc = digits.accumulator;
    unsigned count = digits.count;
    std::uint8_t* dst = out;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        std::array<PairCode, Lookups> group;
        if constexpr (Lookups == 2) {
            std::uint32_t four;
            std::memcpy(&four, src + i, 4);
            group = {codes[four & 0xFFFF], codes[four >> 16]};
        } else {
            group = {codes[src[i]], codes[src[i + 1]], codes[src[i + 2]], codes[src[i + 3]]};
        }
        // A value the survey never saw has no code: the input changed.
        std::uint32_t lengths = 0;
        for (const PairCode& c : group) lengths |= c.length;
        if (lengths & kAbsentPair) break;
        for (const PairCode& c : group) {
            acc |= std::uint64_t{c.bits} << count;
            count += c.length;
        }
        std::memcpy(dst, &acc, 8);
        dst += count >> 3;
        acc >>= count & ~7u;  // at most 56: count never exceeds 59
        count &= 7;
    }
    digits = {acc, count};
    out = dst;
    return i;
}

std::size_t PackPairsPlain(const PairCode* pairs, const std::uint8_t* src, std::size_t n, std::uint8_t*& dst,
                           Digits& digits) {
    return PackFours<2>(pairs, src, n, dst, digits);
}

std::size_t PackSinglesPlain(const PairCode* singles, const std::uint8_t* src, std::size_t n, std::uint8_t*& dst,
                             Digits& digits) {
    return PackFours<4>(singles, src, n, dst, digits);
}

// The same loop; BMI2's shifts spare it the moves that shifting by CL needs
// (about a tenth faster packing on the machines we measured). Where no
// extension can be compiled it is the baseline loop again, never chosen.
HOST_TARGET("bmi2")
std::size_t PackPairsBmi2(const PairCode* pairs, const std::uint8_t* src, std::size_t n, std::uint8_t*& dst,
                          Digits& digits) {
    return PackFours<2>(pairs, src, n, dst, digits);
}

HOST_TARGET("bmi2")
std::size_t PackSinglesBmi2(const PairCode* singles, const std::uint8_t* src, std::size_t n, std::uint8_t*& dst,
                            Digits& digits) {
    return PackFours<4>(singles, src, n, dst, digits);
}

}  // namespace detail

using detail::kAbsentPair;
using detail::PairCode;

BitPacker::BitPacker(const CodeBook& book, std::uint64_t inputLength) : book_(book) {
    if (host::UsableCpuFeatures() & host::kCpuBmi2) {
        packPairs_ = &detail::PackPairsBmi2;
        packSingles_ = &detail::PackSinglesBmi2;
    }
    int present = 0;
    bool allEight = true;
    for (int v = 0; v < 256; ++v) {
        if (!book.present[v]) continue;
        ++present;
        onlyValue_ = static_cast<std::uint8_t>(v);
        allEight = allEight && book.codes[v].length == 8;
    }
    if (present == 1) kind_ = Kind::OneValue;
    if (present == 256 && allEight) {
        kind_ = Kind::WholeBytes;
        for (int v = 0; v < 256; ++v) byteCodes_[v] = static_cast<std::uint8_t>(book.codes[v].bits);
    }
    if (kind_ != Kind::General) return;
    for (int v = 0; v < 256; ++v)
        singles_[v] = book.present[v] ? PairCode{book.codes[v].bits, book.codes[v].length} : PairCode{0, kAbsentPair};
    if (inputLength < kPairTableFrom) return;
    // Whether an input of this process has wanted a table before (threads
    // that pack files side by side ask at once; one of them is first).
    static std::atomic<bool> wantedBefore{false};
    if (!wantedBefore.exchange(true, std::memory_order_relaxed) && inputLength < kFirstPairTableFrom) return;
    // Every pair is absent but those of two present values: a file of few
    // values joins few pairs.
    constexpr std::size_t kPairs = std::size_t{1} << 16;
    std::shared_ptr<PairCode[]> pairs(new PairCode[kPairs]);
    std::fill_n(pairs.get(), kPairs, PairCode{0, kAbsentPair});
    std::array<std::uint8_t, 256> values;
    for (int v = 0, k = 0; v < 256; ++v)
        if (book.present[v]) values[k++] = static_cast<std::uint8_t>(v);
    for (int i = 0; i < present; ++i) {
        const PackedCode a = book.codes[values[i]];
        for (int j = 0; j < present; ++j) {
            const PackedCode b = book.codes[values[j]];
            pairs[values[i] | (values[j] << 8)] = {a.bits | (b.bits << a.length), std::uint32_t{a.length} + b.length};
        }
    }
    pairs_ = std::move(pairs);
}

PackResult BitPacker::Pack(std::span<const std::byte> bytes, std::span<std::byte> out) {
    assert(out.size() >= MaxOutput(bytes.size()));
    const auto* src = reinterpret_cast<const std::uint8_t*>(bytes.data());
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
    const std::size_t n = bytes.size();
    switch (kind_) {
        case Kind::OneValue: {
            // Nothing to store; the input is only checked for other values.
            std::uint8_t differs = 0;
            for (std::size_t i = 0; i < n; ++i) differs |= static_cast<std::uint8_t>(src[i] ^ onlyValue_);
            return {0, differs == 0};
        }
        case Kind::WholeBytes: {
            // Every digit count is 8, so the accumulator is always empty
            // between symbols and each code is one payload byte.
            host::MapBytes(byteCodes_, src, dst, n);
            return {n, true};
        }
        case Kind::General: break;
    }
    return PackGeneral(src, n, dst);
}

PackResult BitPacker::PackGeneral(const std::uint8_t* src, std::size_t n, std::uint8_t* dst) {
    std::uint8_t* const start = dst;
    const PackedCode* codes = book_.codes.data();
    const bool* present = book_.present.data();
    detail::Digits digits{accumulator_, count_};
    std::size_t i =
        pairs_ ? packPairs_(pairs_.get(), src, n, dst, digits) : packSingles_(singles_.data(), src, n, dst, digits);
    std::uint64_t acc = digits.accumulator;
    unsigned count = digits.count;
    bool complete = true;
    // The plain tail, one value at a time; also where a bad byte is found.
    for (; i < n; ++i) {
        const std::uint8_t v = src[i];
        if (!present[v]) {
            complete = false;
            break;
        }
        acc |= std::uint64_t{codes[v].bits} << count;
        count += codes[v].length;
        while (count >= 8) {
            *dst++ = static_cast<std::uint8_t>(acc);
            acc >>= 8;
            count -= 8;
        }
    }
    accumulator_ = acc;
    count_ = count;
    return {static_cast<std::size_t>(dst - start), complete};
}

std::size_t BitPacker::Finish(std::byte* out) {
    const unsigned count = count_;
    if (count != 0) *out = static_cast<std::byte>(accumulator_ & 0xFF);
    accumulator_ = 0;
    count_ = 0;
    return count != 0 ? 1 : 0;
}

bool BitPacker::Pack(std::span<const std::byte> bytes, std::vector<std::byte>& out) {
    const std::size_t start = out.size();
    out.resize(start + MaxOutput(bytes.size()));
    const PackResult result = Pack(bytes, std::span(out).subspan(start));
    out.resize(start + result.written);
    return result.complete;
}

void BitPacker::Finish(std::vector<std::byte>& out) {
    std::byte last{};
    if (Finish(&last) == 1) out.push_back(last);
}

}  // namespace vlz
