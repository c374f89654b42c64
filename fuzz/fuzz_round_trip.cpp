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
class Cuts {
public:
    explicit Cuts(std::span<const std::uint8_t> bytes) {
        for (const auto b : bytes) state_ = state_ * 31 + b;
    }
    std::size_t Next(std::size_t most) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        // Mostly small pieces, now and then a large one.
        const std::size_t limit = (state_ >> 60) < 12 ? 64 : 70000;
        return std::min<std::size_t>(most, 1 + (state_ >> 33) % limit);
    }

private:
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

void RoundTrip(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const auto* bytes = reinterpret_cast<const std::byte*>(data);
    Cuts cuts(input);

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
    FUZZ_CHECK(payload == reference::PackDigitByDigit(text, table));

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
    if (!payload.empty()) {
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

// `text` repeated by doubling until it holds at least `least` bytes: whole
// repetitions, with the fewest copies.
std::string Repeated(std::string text, std::size_t least) {
    const std::size_t unit = text.size();
    while (text.size() < least) text += text;
    text.resize((least + unit - 1) / unit * unit);
    return text;
}

// The decoder on a long output: `unit` eight times over packs into whole
// bytes, so the payload of that repeated is its payload repeated, and the
// long input needs no survey and no packing of its own.
void DecodeLong(std::span<const std::uint8_t> unit) {
    std::string eight;
    for (int k = 0; k < 8; ++k) eight.append(reinterpret_cast<const char*>(unit.data()), unit.size());
    vlz::SymbolCounts counts{};
    vlz::CountSymbols(std::as_bytes(std::span(eight.data(), eight.size())), counts);
    const vlz::FrequencyTable weights = vlz::ScaleWeights(counts, eight.size());
    vlz::EncoderTree writerTree;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(weights), writerTree);
    const vlz::CodeTable codes = vlz::DeriveCodeTable(writerTree);
    const std::string payload = reference::PackDigitByDigit(eight, codes);
    if (payload.empty()) return;  // one value: no bits at all to repeat

    const std::string input = Repeated(eight, kLong);
    const std::size_t times = input.size() / eight.size();
    vlz::DecoderTree readerTree;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(weights), readerTree);
    Cuts cuts(unit);
    reference::MemorySource source(Repeated(payload, payload.size() * times) + "\x5A", cuts.Next(70000));
    reference::MemorySink sink;
    FUZZ_CHECK(unvlz::DecodePayload(readerTree, input.size(), source, sink) == unvlz::DecodeResult::Complete);
    FUZZ_CHECK(sink.data == input);
}

}  // namespace

// An input starting with 'R' also gives, from the rest of it, a long output:
// the decoder handles those in a way of its own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RoundTrip(data, size);
    if (size >= 2 && data[0] == 'R') DecodeLong(std::span(data + 1, size - 1));
    return 0;
}
