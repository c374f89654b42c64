// Encoding then decoding arbitrary bytes gives them back exactly. On the way:
// the fast counting equals a plain count, the codes are the paths of the tree
// and no code is a prefix of another, the packer's payload equals the code
// digits laid down one by one, and the reader's tree equals the writer's.
//
// The programs read their input in large chunks; here the pieces counted,
// packed and decoded have sizes drawn from the input itself, so chunk
// boundaries fall everywhere, also inside codes and payload bytes.
//
// Speed: under the sanitizers a tree of many leaves and the packer's pair
// table cost most of an execution, and about one input in five keeps the
// weights of the one before. So the trees, codes and packer of a weight
// table are built and checked once, and kept while the weights stay. The
// split segments are fuzzed directly, on short stretches of the input's own
// codes; the whole decoder on an output long enough for them runs on a few
// inputs only (see LLVMFuzzerTestOneInput).

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decoder/decode_table.h"
#include "decoder/split_segment.h"
#include "encoder/codes.h"
#include "encoder/coding_tree.h"
#include "encoder/container.h"
#include "encoder/name_trailer.h"
#include "encoder/packer.h"
#include "encoder/survey.h"
#include "fuzz/fuzz_support.h"
#include "host/checksum.h"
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

// A trailer of any name the input gives comes back whole from the end of a
// container, its checksum the input's, however the checksum was fed.
void CheckTrailerRoundTrip(std::span<const std::uint8_t> input, Cuts& cuts) {
    const auto bytes = std::as_bytes(input);
    host::ContentChecksum pieces;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = cuts.Next(bytes.size() - at);
        pieces.Add(bytes.subspan(at, n));
        at += n;
    }
    FUZZ_CHECK(pieces.Value() == host::ChecksumOf(bytes));
    const std::string name(reinterpret_cast<const char*>(input.data()),
                           std::min<std::size_t>(input.size(), vlz::kMostTrailerNameBytes));
    const std::vector<std::byte> trailer = vlz::SerializeTrailer({name, pieces.Value()});
    // Header and table are not looked at: zeros stand for them.
    std::vector<std::byte> file(vlz::kPayloadOffset + bytes.size() + trailer.size());
    if (!bytes.empty()) std::memcpy(file.data() + vlz::kPayloadOffset, bytes.data(), bytes.size());
    std::memcpy(file.data() + vlz::kPayloadOffset + bytes.size(), trailer.data(), trailer.size());
    const auto found = vlz::TrailerAtEnd(file.size(), [&](std::uint64_t at, std::span<std::byte> out) {
        const std::size_t n = std::min<std::size_t>(out.size(), file.size() - static_cast<std::size_t>(at));
        std::memcpy(out.data(), file.data() + at, n);
        return n;
    });
    FUZZ_CHECK(found && found->trailer.name == name && found->trailer.checksum == host::ChecksumOf(bytes));
    FUZZ_CHECK(found->length == trailer.size());
}

}  // namespace

namespace {

// What one weight table gives, checked when built and kept while the weights
// stay. Never moved: the packer refers to the book.
struct Coding {
    vlz::FrequencyTable weights{};
    vlz::EncoderTree writerTree;
    vlz::DecoderTree readerTree;
    vlz::CodeTable table;
    vlz::CodeBook book;
    std::optional<vlz::BitPacker> packer;       // by pairs, as for a long input
    std::optional<vlz::BitPacker> valuePacker;  // value by value, as for a short one
    bool twoLeaves = false;                     // the decoder's tables apply
    unvlz::DecodeTable decodeTable;             // when twoLeaves
    unvlz::NarrowDecodeTable narrowTable;
    unvlz::SmallDecodeTable smallTable;
};

Coding& CodingFor(const vlz::FrequencyTable& weights) {
    static std::unique_ptr<Coding> coding;
    if (coding && coding->weights == weights) return *coding;
    coding = std::make_unique<Coding>();
    Coding& c = *coding;
    c.weights = weights;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(weights), c.writerTree);
    fuzzing::CheckTreeShape(c.writerTree, weights.data());
    c.table = vlz::DeriveCodeTable(c.writerTree);
    CheckCodes(c.table, weights, c.writerTree);
    c.book = vlz::MakeCodeBook(c.table, weights);
    c.packer.emplace(c.book);
    c.valuePacker.emplace(c.book, 0);
    // The reader rebuilds the writer's tree node for node.
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(weights), c.readerTree);
    FUZZ_CHECK(reference::TreeDifference(c.writerTree, c.readerTree).empty());
    c.twoLeaves = c.readerTree.leafCount >= 2;
    if (c.twoLeaves) {
        unvlz::BuildDecodeTable(c.readerTree, c.decodeTable);
        unvlz::BuildDecodeTable(c.readerTree, c.narrowTable);
        unvlz::BuildDecodeTable(c.readerTree, c.smallTable);
    }
    return c;
}

// Appends the first `bits` bits of `from` to the bit stream `to` that holds
// `at` bits, lowest bit first; gives the new count.
std::uint64_t AppendBits(std::vector<std::uint8_t>& to, std::uint64_t at, const std::string& from, std::uint64_t bits) {
    to.resize((at + bits + 7) / 8, 0);
    for (std::uint64_t i = 0; i < bits; i += 8) {
        const unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(8, bits - i));
        const unsigned byte = static_cast<unsigned char>(from[i / 8]) & ((1u << n) - 1);
        const std::uint64_t p = at + i;
        to[p / 8] = static_cast<std::uint8_t>(to[p / 8] | (byte << (p % 8)));
        if (p % 8 + n > 8) to[p / 8 + 1] = static_cast<std::uint8_t>(byte >> (8 - p % 8));
    }
    return at + bits;
}

void RoundTrip(const std::uint8_t* data, std::size_t size, Cuts& cuts, Coding& coding, std::string& payload) {
    const auto* bytes = reinterpret_cast<const std::byte*>(data);

    // Packing in pieces, each into space of exactly the promised size, so
    // the sanitizer sees any store beyond it.
    // Either road of the packer, by the input's length.
    vlz::BitPacker& packer = size % 2 == 0 ? *coding.packer : *coding.valuePacker;
    FUZZ_CHECK(packer.PendingDigits() == 0);
    payload.clear();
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
    FUZZ_CHECK(payload == reference::PackDigitByDigit(text, coding.table));

    // A value the survey never saw has no code: the input changed. (After
    // Finish the packer starts afresh, and a refused value leaves no digit.)
    for (int v = 0; v < 256; ++v) {
        if (coding.weights[v] != 0) continue;
        const std::byte odd[1] = {static_cast<std::byte>(v)};
        std::vector<std::byte> out(vlz::BitPacker::MaxOutput(1));
        FUZZ_CHECK(!packer.Pack(std::span(odd), std::span(out)).complete);
        FUZZ_CHECK(packer.PendingDigits() == 0);
        break;
    }

    // The header keeps the size exactly.
    vlz::ContainerHeader header;
    header.uncompressedSize = static_cast<double>(size);
    const vlz::HeaderBytes headerBytes = vlz::SerializeHeader(header);
    FUZZ_CHECK(vlz::ParseHeader(headerBytes).uncompressedSize == static_cast<double>(size));

    // Decoding gives the input back; bytes after the payload change nothing.
    {
        reference::MemorySource source(payload + "\xFF\x00\xA5", cuts.Next(70000));
        reference::MemorySink sink;
        FUZZ_CHECK(unvlz::DecodePayload(coding.readerTree, size, source, sink) == unvlz::DecodeResult::Complete);
        FUZZ_CHECK(sink.data == text);
    }
    // Without its last byte the payload ends inside the last code.
    if (!payload.empty()) {
        reference::MemorySource source(payload.substr(0, payload.size() - 1), cuts.Next(70000));
        reference::MemorySink sink;
        FUZZ_CHECK(unvlz::DecodePayload(coding.readerTree, size, source, sink) == unvlz::DecodeResult::Truncated);
        FUZZ_CHECK(sink.data.size() < size && text.starts_with(sink.data));
    }
}

// The split segments over either table, by either number of chains, on the
// input's codes, repeated as need be: a segment of 12288 to 36863 bits (the
// least its chains need to meet, and more), starting on the boundary before
// a symbol chosen from the input. The stream and the buffers have exactly
// the sizes the decoder may touch, so the sanitizer sees any load or store
// beyond them.
template <typename Table>
void CheckSegment(std::string_view text, Cuts& cuts, const Coding& coding, const Table& table,
                  const std::string& payload, std::uint64_t payloadBits) {
    constexpr std::uint64_t kLeast = unvlz::kMinSegmentBits;
    const std::size_t first = cuts.Next(text.size()) - 1;
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < first; ++i) start += coding.book.codes[static_cast<unsigned char>(text[i])].length;
    const std::uint64_t end = start + kLeast + cuts.Next(2 * kLeast) - 1;
    const std::uint64_t readable = (end / 8 + unvlz::kSegmentReadBytes) * 8;
    std::vector<std::uint8_t> in;
    for (std::uint64_t bits = 0; bits < readable;) bits = AppendBits(in, bits, payload, payloadBits);
    in.resize(readable / 8);
    std::vector<std::uint8_t> out(end - start + unvlz::kSegmentWriteSlack);
    std::vector<std::uint8_t> scratch(unvlz::SegmentScratchBytes(end - start));

    const unvlz::SegmentResult result =
        unvlz::DecodeSegmentSplit(table, in.data(), start, end, out.data(), scratch.data(),
                                  cuts.Next(2) == 1 ? unvlz::kChains : unvlz::kFewChains);
    FUZZ_CHECK(result.bitPos <= end && result.produced <= end - start);
    std::uint64_t bitPos = start;
    for (std::size_t i = 0; i < result.produced; ++i) {
        const char expected = text[(first + i) % text.size()];
        FUZZ_CHECK(out[i] == static_cast<std::uint8_t>(expected));
        bitPos += coding.book.codes[static_cast<unsigned char>(expected)].length;
    }
    FUZZ_CHECK(bitPos == result.bitPos);
    // It stops early only where the tables cannot go on: a first code
    // longer than the table stops it at once.
    if (result.produced == 0)
        FUZZ_CHECK(coding.book.codes[static_cast<unsigned char>(text[first])].length > Table::kBits);
}

// Long enough for the decoder's split segments: a segment's bits of payload
// (every byte takes a bit at least) and as many bytes still to make.
constexpr std::size_t kLong = 600'000;
static_assert(kLong > unvlz::kSegmentBits + unvlz::kSegmentBits / 8, "a segment and more");

// `period` over and over, `times` times, then one byte after the payload.
class RepeatingSource : public unvlz::ByteSource {
public:
    RepeatingSource(const std::vector<std::uint8_t>& period, std::size_t times, std::size_t piece)
        : period_(period), left_(period.size() * times), piece_(piece) {}
    std::size_t Read(std::span<std::byte> buffer) override {
        std::size_t n = 0;
        const std::size_t most = std::min(buffer.size(), piece_);
        while (n < most && left_ > 0) {
            const std::size_t m = std::min({most - n, left_, period_.size() - at_});
            std::memcpy(buffer.data() + n, period_.data() + at_, m);
            n += m;
            left_ -= m;
            at_ = (at_ + m) % period_.size();
        }
        if (n < most && !trailed_) {
            buffer[n++] = std::byte{0x5A};
            trailed_ = true;
        }
        return n;
    }

private:
    const std::vector<std::uint8_t>& period_;
    std::size_t left_;
    std::size_t piece_;
    std::size_t at_ = 0;
    bool trailed_ = false;
};

// Holds what the decoder writes against `text` over and over.
class RepeatedTextSink : public unvlz::ByteSink {
public:
    explicit RepeatedTextSink(std::string_view text) : text_(text) {
        while (expected_.size() < 65536) expected_ += text;
    }
    void Write(std::span<const std::byte> bytes) override {
        const auto* b = reinterpret_cast<const char*>(bytes.data());
        for (std::size_t n = bytes.size(); n > 0;) {
            const std::size_t at = written_ % text_.size();
            const std::size_t m = std::min(n, expected_.size() - at);
            FUZZ_CHECK(std::memcmp(b, expected_.data() + at, m) == 0);
            b += m;
            n -= m;
            written_ += m;
        }
    }
    std::uint64_t written_ = 0;

private:
    std::string_view text_;
    std::string expected_;
};

// The decoder on a long output: the input eight times over packs into whole
// bytes, so the payload of that repeated is its payload repeated, and the
// long input needs no survey and no packing of its own.
void DecodeLong(std::string_view text, Cuts& cuts, const Coding& coding, const std::string& payload,
                std::uint64_t payloadBits) {
    std::vector<std::uint8_t> eight;
    for (std::uint64_t bits = 0, k = 0; k < 8; ++k) bits = AppendBits(eight, bits, payload, payloadBits);
    const std::size_t times = (kLong + 8 * text.size() - 1) / (8 * text.size());
    RepeatingSource source(eight, times, cuts.Next(70000));
    RepeatedTextSink sink(text);
    const std::uint64_t length = std::uint64_t{8} * text.size() * times;
    FUZZ_CHECK(unvlz::DecodePayload(coding.readerTree, length, source, sink) == unvlz::DecodeResult::Complete);
    FUZZ_CHECK(sink.written_ == length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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

    Coding& coding = CodingFor(weights);
    static std::string payload;  // kept: its room is reused
    RoundTrip(data, size, cuts, coding, payload);
    CheckTrailerRoundTrip(input, cuts);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::uint64_t bits = 0;
    for (const auto v : input) bits += coding.book.codes[v].length;
    if (!coding.twoLeaves || bits == 0) return 0;  // one value: no bits at all to repeat
    CheckSegment(text, cuts, coding, coding.decodeTable, payload, bits);
    CheckSegment(text, cuts, coding, coding.narrowTable, payload, bits);
    CheckSegment(text, cuts, coding, coding.smallTable, payload, bits);
    // The whole decoder on an output long enough for its split segments: an
    // execution of its own, several times the rest, so only for an input
    // starting with 'R' and then one in 16 of them, by the cuts.
    if (data[0] == 'R' && cuts.Next(std::size_t{1} << 20) % 16 == 0) DecodeLong(text, cuts, coding, payload, bits);
    return 0;
}
