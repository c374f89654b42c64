// Encoding then decoding arbitrary bytes gives them back exactly. On the way:
// the fast counting equals a plain count, the codes are the paths of the tree
// and no code is a prefix of another, the packer's payload equals the code
// digits laid down one by one, and the reader's tree equals the writer's.
//
// The programs read their input in large chunks; here the pieces counted,
// packed and decoded have sizes drawn from the input itself, so chunk
// boundaries fall everywhere, also inside codes and payload bytes.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/split_segment.h"
#include "encoder/codes.h"
#include "encoder/coding_tree.h"
#include "encoder/container.h"
#include "encoder/packer.h"
#include "encoder/survey.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/reference.h"

namespace {

// Piece sizes from the input's own bytes: the same input gives the same cuts.
// Mostly small pieces, now and then a large one; or only large ones, for a
// long input whose thousands of small pieces would cost much and show little.
class Cuts {
public:
    Cuts(std::span<const std::uint8_t> bytes, bool largeOnly) : largeOnly_(largeOnly) {
        for (const auto b : bytes) state_ = state_ * 31 + b;
    }
    std::size_t Next(std::size_t most) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        const std::size_t limit = !largeOnly_ && (state_ >> 60) < 12 ? 64 : 70000;
        return std::min<std::size_t>(most, 1 + (state_ >> 33) % limit);
    }

private:
    bool largeOnly_;
    std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// The codes are the paths from the root to the leaves, none too long.
void CheckCodes(const vlz::CodeTable& table, const vlz::FrequencyTable& weights, const vlz::EncoderTree& tree) {
    FUZZ_CHECK(table == reference::TreePaths(tree));
    std::vector<int> present;
    for (int v = 0; v < 256; ++v) {
        if (weights[v] == 0) continue;
        present.push_back(v);
        FUZZ_CHECK(table[v].size() <= static_cast<std::size_t>(vlz::kMaxCodeLength));
    }
    // Only the single value of a one-leaf tree has the empty code.
    if (present.size() == 1) FUZZ_CHECK(table[present[0]].empty());
    if (present.size() > 1)
        for (const int v : present) FUZZ_CHECK(!table[v].empty());
}

}  // namespace

namespace {

// `whole`: also hold the packed payload against the digit-by-digit packer and
// decode it cut short; a long input repeated from a short one adds nothing
// there that the short one did not, and costs a lot.
void RoundTrip(const std::uint8_t* data, std::size_t size, bool whole) {
    const std::span<const std::uint8_t> input(data, size);
    const auto* bytes = reinterpret_cast<const std::byte*>(data);
    Cuts cuts(input, !whole);

    // Survey, in pieces; the plain count must agree.
    vlz::SymbolCounts counts{};
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = cuts.Next(size - at);
        vlz::CountSymbols(std::span(bytes + at, n), counts);
        at += n;
    }
    std::array<std::uint64_t, 256> plain{};
    for (const auto v : input) ++plain[v];
    for (int v = 0; v < 256; ++v) FUZZ_CHECK(counts[v] == plain[v]);
    const vlz::FrequencyTable weights = vlz::ScaleWeights(counts, size);
    int total = 0;
    for (int v = 0; v < 256; ++v) {
        FUZZ_CHECK((weights[v] == 0) == (plain[v] == 0));
        total += weights[v];
    }
    FUZZ_CHECK(total <= vlz::kMaxWeightSum);

    vlz::EncoderTree writerTree;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(weights), writerTree);
    fuzzing::CheckTreeShape(writerTree, weights.data());
    const vlz::CodeTable table = vlz::DeriveCodeTable(writerTree);
    CheckCodes(table, weights, writerTree);
    const vlz::CodeBook book = vlz::MakeCodeBook(table, weights);

    // Packing in pieces, each into space of exactly the promised size, so
    // the sanitizer sees any store beyond it.
    vlz::BitPacker packer(book);
    std::string payload;
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = cuts.Next(size - at);
        std::vector<std::byte> out(vlz::BitPacker::MaxOutput(n));
        const vlz::PackResult result = packer.Pack(std::span(bytes + at, n), std::span(out));
        FUZZ_CHECK(result.complete);
        FUZZ_CHECK(result.written <= out.size());
        payload.append(reinterpret_cast<const char*>(out.data()), result.written);
        at += n;
    }
    std::byte last[1];
    const std::size_t tail = packer.Finish(last);
    FUZZ_CHECK(tail <= 1);
    if (tail == 1) payload.push_back(static_cast<char>(last[0]));
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (whole) FUZZ_CHECK(payload == reference::PackDigitByDigit(text, table));

    // A value the survey never saw has no code: the input changed. (After
    // Finish the packer starts afresh.)
    for (int v = 0; v < 256; ++v) {
        if (plain[v] != 0) continue;
        const std::byte odd[1] = {static_cast<std::byte>(v)};
        std::vector<std::byte> out(vlz::BitPacker::MaxOutput(1));
        FUZZ_CHECK(!packer.Pack(std::span(odd), std::span(out)).complete);
        break;
    }

    // The header keeps the size exactly.
    vlz::ContainerHeader header;
    header.uncompressedSize = static_cast<double>(size);
    const vlz::HeaderBytes headerBytes = vlz::SerializeHeader(header);
    FUZZ_CHECK(vlz::ParseHeader(headerBytes).uncompressedSize == static_cast<double>(size));

    // The reader rebuilds the writer's tree node for node.
    vlz::DecoderTree readerTree;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(weights), readerTree);
    FUZZ_CHECK(reference::TreeDifference(writerTree, readerTree).empty());

    // Decoding gives the input back; bytes after the payload change nothing.
    {
        reference::MemorySource source(payload + "\xFF\x00\xA5", cuts.Next(70000));
        reference::MemorySink sink;
        FUZZ_CHECK(unvlz::DecodePayload(readerTree, size, source, sink) == unvlz::DecodeResult::Complete);
        FUZZ_CHECK(sink.data == text);
    }
    // Without its last byte the payload ends inside the last code.
    if (whole && !payload.empty()) {
        reference::MemorySource source(payload.substr(0, payload.size() - 1), cuts.Next(70000));
        reference::MemorySink sink;
        FUZZ_CHECK(unvlz::DecodePayload(readerTree, size, source, sink) == unvlz::DecodeResult::Truncated);
        FUZZ_CHECK(sink.data.size() < size && text.starts_with(sink.data));
    }
}

// Long enough for the decoder's split segments: a segment's bits of payload
// (every byte takes a bit at least) and as many bytes still to make.
constexpr std::size_t kLong = 600'000;
static_assert(kLong > unvlz::kSegmentBits + unvlz::kSegmentBits / 8, "a segment and more");

}  // namespace

// An input starting with 'R' is also taken repeated up to kLong bytes: the
// decoder handles long outputs in a way of their own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RoundTrip(data, size, true);
    if (size >= 2 && data[0] == 'R') {
        // Whole repetitions, made by doubling: the fewest copies.
        const std::size_t unit = size - 1;
        std::vector<std::uint8_t> repeated(data + 1, data + size);
        while (repeated.size() < kLong) {
            const std::size_t n = repeated.size();
            repeated.resize(2 * n);
            std::copy_n(repeated.begin(), n, repeated.begin() + static_cast<std::ptrdiff_t>(n));
        }
        repeated.resize((kLong + unit - 1) / unit * unit);
        RoundTrip(repeated.data(), repeated.size(), false);
    }
    return 0;
}
