// What the hot loops reach on one core with everything in memory, beside the
// floors of the work they do: how much of a program's time is its loops and
// how much is reading, writing and starting up.
//
//   loop_limits FILE [ROUNDS]
//
// FILE is read into memory once; each line is the best of ROUNDS (default 9)
// passes, in MB/s of FILE's bytes:
//   copy        memcpy of FILE, the memory's own floor
//   count       vlz::CountSymbols, the encoder's survey
//   append      a code table lookup and a 64-bit append per byte, stored
//               byte by byte: the least work a code-by-code packer does
//   append4     the same, stored once per four bytes (4 x 13 digits and 7
//               waiting fit the 64 bits)
//   pack        vlz::BitPacker, the encoder's packer
//   decode      unvlz::DecodeSegmentSplit over the whole payload, segment by
//               segment into a reused buffer, as the one-thread decoder runs
//               (left out where every code is 8 digits: the decoder
//               substitutes bytes there)
// The packers' payloads are checked against each other, the decoding against
// FILE.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "decoder/decode_table.h"
#include "decoder/split_segment.h"
#include "encoder/codes.h"
#include "encoder/coding_tree.h"
#include "encoder/packer.h"
#include "encoder/survey.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Pass>
double BestMegabytesPerSecond(std::size_t bytes, int rounds, Pass&& pass) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        pass();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return static_cast<double>(bytes) / best / 1e6;
}

// A code and its length in one word: digits in bits 0..23, length above.
std::vector<std::uint32_t> FlatCodes(const vlz::CodeBook& book) {
    std::vector<std::uint32_t> codes(256);
    for (int v = 0; v < 256; ++v) codes[v] = book.codes[v].bits | (std::uint32_t{book.codes[v].length} << 24);
    return codes;
}

// A lookup and an append per byte, whole bytes stored after each.
std::size_t AppendEach(const std::uint32_t* codes, const std::uint8_t* src, std::size_t n, std::uint8_t* dst) {
    std::uint8_t* const start = dst;
    std::uint64_t acc = 0;
    unsigned count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = codes[src[i]];
        acc |= std::uint64_t{c & 0xFFFFFF} << count;
        count += c >> 24;
        std::memcpy(dst, &acc, 8);
        dst += count >> 3;
        acc >>= count & ~7u;
        count &= 7;
    }
    if (count != 0) *dst++ = static_cast<std::uint8_t>(acc);
    return static_cast<std::size_t>(dst - start);
}

// The same, whole bytes stored once per four.
std::size_t AppendFour(const std::uint32_t* codes, const std::uint8_t* src, std::size_t n, std::uint8_t* dst) {
    std::uint8_t* const start = dst;
    std::uint64_t acc = 0;
    unsigned count = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t c = codes[src[i + k]];
            acc |= std::uint64_t{c & 0xFFFFFF} << count;
            count += c >> 24;
        }
        std::memcpy(dst, &acc, 8);
        dst += count >> 3;
        acc >>= count & ~7u;
        count &= 7;
    }
    for (; i < n; ++i) {
        const std::uint32_t c = codes[src[i]];
        acc |= std::uint64_t{c & 0xFFFFFF} << count;
        count += c >> 24;
        std::memcpy(dst, &acc, 8);
        dst += count >> 3;
        acc >>= count & ~7u;
        count &= 7;
    }
    if (count != 0) *dst++ = static_cast<std::uint8_t>(acc);
    return static_cast<std::size_t>(dst - start);
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "loop_limits: %s\n", what.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) Fail("usage: loop_limits FILE [ROUNDS]");
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(file)), {});
    if (input.empty()) Fail(std::string("cannot read ") + argv[1]);
    const std::size_t n = input.size();
    const auto bytes = std::as_bytes(std::span(input));

    // The code book, as the encoder makes it.
    vlz::SymbolCounts counts{};
    vlz::CountSymbols(bytes, counts);
    const vlz::FrequencyTable weights = vlz::ScaleWeights(counts, n);
    vlz::EncoderTree writerTree;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(weights), writerTree);
    const vlz::CodeBook book = vlz::MakeCodeBook(vlz::DeriveCodeTable(writerTree), weights);
    if (writerTree.leafCount < 2) Fail("the file holds one byte value only: nothing to pack or decode");

    std::vector<std::uint8_t> copy(n);
    const double copyRate = BestMegabytesPerSecond(n, rounds, [&] { std::memcpy(copy.data(), input.data(), n); });

    const double countRate = BestMegabytesPerSecond(n, rounds, [&] {
        vlz::SymbolCounts c{};
        vlz::CountSymbols(bytes, c);
        if (c != counts) Fail("the counts differ between passes");
    });

    // The payload: every packer's the same.
    const std::vector<std::uint32_t> codes = FlatCodes(book);
    std::vector<std::uint8_t> payload(vlz::BitPacker::MaxOutput(n) + 64);
    std::size_t payloadBytes = 0;
    const double appendRate = BestMegabytesPerSecond(
        n, rounds, [&] { payloadBytes = AppendEach(codes.data(), input.data(), n, payload.data()); });
    const std::vector<std::uint8_t> reference(payload.begin(), payload.begin() + static_cast<long>(payloadBytes));
    std::vector<std::uint8_t> other(payload.size());
    const double append4Rate = BestMegabytesPerSecond(n, rounds, [&] {
        if (AppendFour(codes.data(), input.data(), n, other.data()) != payloadBytes) Fail("append4 differs");
    });
    if (!std::equal(reference.begin(), reference.end(), other.begin())) Fail("append4 differs");
    const double packRate = BestMegabytesPerSecond(n, rounds, [&] {
        vlz::BitPacker packer(book, n);
        const vlz::PackResult r = packer.Pack(bytes, std::as_writable_bytes(std::span(other)));
        const std::size_t last = packer.Finish(reinterpret_cast<std::byte*>(other.data()) + r.written);
        if (!r.complete || r.written + last != payloadBytes) Fail("pack differs");
    });
    if (!std::equal(reference.begin(), reference.end(), other.begin())) Fail("pack differs");

    const auto line = [](const char* name, double rate) { std::printf("%-9s %8.0f MB/s\n", name, rate); };
    std::printf("%s: %zu bytes, payload %zu bytes (%.3f bits a byte)\n", argv[1], n, payloadBytes,
                8.0 * static_cast<double>(payloadBytes) / static_cast<double>(n));
    line("copy", copyRate);
    line("count", countRate);
    line("append", appendRate);
    line("append4", append4Rate);
    line("pack", packRate);

    // The decoder's segments over the payload, as DecodePayload takes them,
    // into a buffer written out (here: dropped) every chunk.
    vlz::DecoderTree readerTree;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(weights), readerTree);
    std::array<std::uint8_t, 256> byteMap{};
    if (unvlz::AllCodesAreBytes(readerTree, byteMap)) return 0;
    const auto table = std::make_unique<unvlz::DecodeTable>();
    unvlz::BuildDecodeTable(readerTree, *table);
    std::vector<std::uint8_t> in(reference);
    in.resize(in.size() + unvlz::kSegmentReadBytes, 0);
    constexpr std::size_t kFlush = 256 * 1024;
    std::vector<std::uint8_t> out(kFlush + unvlz::kSegmentBits + unvlz::kSegmentWriteSlack);
    std::vector<std::uint8_t> scratch(unvlz::SegmentScratchBytes(unvlz::kSegmentBits));
    const std::uint64_t lastBit = static_cast<std::uint64_t>(reference.size()) * 8;
    std::size_t decoded = 0;
    bool checked = false;
    const double decodeRate = BestMegabytesPerSecond(n, rounds, [&] {
        std::uint64_t pos = 0;
        std::size_t made = 0, used = 0;
        // Whole segments only, while the bytes still wanted can hold one;
        // the rate is over the bytes they made.
        while (pos + unvlz::kSegmentBits <= lastBit && n - made >= unvlz::kSegmentBits) {
            const unvlz::SegmentResult s = unvlz::DecodeSegmentSplit(*table, in.data(), pos, pos + unvlz::kSegmentBits,
                                                                     out.data() + used, scratch.data());
            if (s.produced == 0) Fail("a segment stopped at its start");
            if (!checked &&
                !std::equal(out.begin() + static_cast<long>(used), out.begin() + static_cast<long>(used + s.produced),
                            input.begin() + static_cast<long>(made)))
                Fail("decode differs");
            pos = s.bitPos;
            made += s.produced;
            used += s.produced;
            if (used >= kFlush) used = 0;
        }
        checked = true;
        decoded = made;
    });

    // Over the bytes the whole segments made.
    line("decode", decodeRate * static_cast<double>(decoded) / static_cast<double>(n));
    return 0;
}
