// The threaded roads give exactly the one-thread results: the survey in
// slices, the packing in slices, and the decoding in stretches, each on 2 to
// 4 threads, against counting, packing and decoding in one go. The decoder
// takes the input's payload, that payload cut short, and the input's own
// bytes read as a payload (mostly not one a writer makes, so blind starts
// meet garbage and the payload ends early).
//
// The first bytes of the input choose the helpers and the slice and stretch
// sizes, small ones (a test-only setting), so that a few kilobytes cross many
// seams and blind starts; the rest is the file.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/payload_decoder.h"
#include "decoder/threaded_payload.h"
#include "encoder/codes.h"
#include "encoder/coding_tree.h"
#include "encoder/pack_slices.h"
#include "encoder/packer.h"
#include "encoder/survey.h"
#include "encoder/survey_slices.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/reference.h"

namespace {

// The parameter bytes before the file: helpers, slice size (two bytes),
// stretch size (two bytes).
constexpr std::size_t kParameterBytes = 5;
// Slices up to this many bytes and stretches up to this many more than the
// least: a few kilobytes then cross several of each.
constexpr std::size_t kMostSlice = 4096;
constexpr std::size_t kMostStretchAbove = 4096;
// But no more slices than this: every slice is handed between threads, and
// thousands of one-byte slices made an execution take a tenth of a second
// while its seams were like those of a few dozen.
constexpr std::size_t kMostSlices = 32;

vlz::ReadAt ReaderOf(std::span<const std::uint8_t> bytes) {
    return [bytes](std::uint64_t at, std::span<std::byte> out) -> std::size_t {
        if (at >= bytes.size()) return 0;
        const std::size_t n = std::min<std::size_t>(out.size(), bytes.size() - static_cast<std::size_t>(at));
        std::memcpy(out.data(), bytes.data() + at, n);
        return n;
    };
}

// Nothing changes the input under the run.
[[noreturn]] void Changed() {
    std::fprintf(stderr, "a slice read other bytes than the survey saw\n");
    std::abort();
}

struct Decoded {
    unvlz::DecodeResult result;
    std::string output;
    std::uint64_t bits;  // where the last code ends, when complete

    bool operator==(const Decoded&) const = default;
};

Decoded OneThread(const vlz::DecoderTree& tree, std::uint64_t size, std::span<const std::uint8_t> payload) {
    reference::MemorySource source(std::string(reinterpret_cast<const char*>(payload.data()), payload.size()));
    reference::MemorySink sink;
    std::uint64_t bits = 0;
    const auto result = unvlz::DecodePayload(tree, size, source, sink, &bits);
    return {result, std::move(sink.data), result == unvlz::DecodeResult::Complete ? bits : 0};
}

Decoded Threaded(const vlz::DecoderTree& tree, std::uint64_t size, std::span<const std::uint8_t> payload,
                 unsigned helpers, std::size_t stretchBytes) {
    reference::MemorySink sink;
    std::uint64_t bits = 0;
    const auto result =
        unvlz::DecodePayloadThreaded(tree, size, ReaderOf(payload), payload.size(), sink, helpers, &bits, stretchBytes);
    return {result, std::move(sink.data), result == unvlz::DecodeResult::Complete ? bits : 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kParameterBytes) return 0;
    const unsigned helpers = 1 + data[0] % 3;  // with the calling thread, 2 to 4 threads
    const std::size_t chosenSlice = 1 + (std::size_t{data[1]} << 8 | data[2]) % kMostSlice;
    const std::size_t stretchBytes =
        unvlz::kMinStretchBytes + (std::size_t{data[3]} << 8 | data[4]) % kMostStretchAbove;
    const std::span<const std::uint8_t> input(data + kParameterBytes, size - kParameterBytes);
    const std::size_t sliceBytes = std::max((input.size() + kMostSlices - 1) / kMostSlices, chosenSlice);
    const auto read = ReaderOf(input);

    // The survey.
    vlz::SymbolCounts counts{};
    vlz::CountSymbols(std::as_bytes(input), counts);
    FUZZ_CHECK(vlz::CountSlices(read, input.size(), helpers, Changed, {}, sliceBytes) == counts);

    // The packing.
    const vlz::FrequencyTable weights = vlz::ScaleWeights(counts, input.size());
    vlz::EncoderTree writerTree;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(weights), writerTree);
    const vlz::CodeBook book = vlz::MakeCodeBook(vlz::DeriveCodeTable(writerTree), weights);
    const vlz::BitPacker prototype(book);
    std::vector<std::byte> payload;
    {
        vlz::BitPacker packer(prototype);
        FUZZ_CHECK(packer.Pack(std::as_bytes(input), payload));
        packer.Finish(payload);
    }
    std::vector<std::byte> sliced;
    const std::uint64_t length = vlz::PackSlices(
        prototype, read, input.size(), helpers, Changed,
        [&](std::span<const std::byte> bytes) { sliced.insert(sliced.end(), bytes.begin(), bytes.end()); }, {},
        sliceBytes);
    FUZZ_CHECK(length == sliced.size());
    FUZZ_CHECK(sliced == payload);

    // The decoding: the payload whole, cut short, and the input's own bytes.
    vlz::DecoderTree tree;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(weights), tree);
    const std::span<const std::uint8_t> packed(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
    const Decoded whole = OneThread(tree, input.size(), packed);
    FUZZ_CHECK(whole.result == unvlz::DecodeResult::Complete &&
               whole.output == std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
    FUZZ_CHECK(Threaded(tree, input.size(), packed, helpers, stretchBytes) == whole);
    if (!packed.empty()) {
        const auto cut = packed.first(packed.size() - 1 - data[4] % packed.size());
        FUZZ_CHECK(Threaded(tree, input.size(), cut, helpers, stretchBytes) == OneThread(tree, input.size(), cut));
    }
    if (input.empty()) return 0;
    // At most eight bytes a payload byte: the stored size runs past the end
    // mostly, and both must stop at the same code.
    const std::uint64_t asked = input.size() * 8 - data[3] % 8;
    FUZZ_CHECK(Threaded(tree, asked, input, helpers, stretchBytes) == OneThread(tree, asked, input));
    return 0;
}
