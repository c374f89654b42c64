// The decoder's road on arbitrary container bytes: the header check the
// decoder program makes, then the tree rebuild and the payload decoding, held
// against the plain tree walk.
//
// Header bytes 3 and 4 (the mark and the first version byte, which the
// decoder never looks at) choose the piece size in which the payload is
// handed to the decoder, so the fuzzer moves buffer boundaries too.
//
// A stored size can ask for up to 2^53 bytes; a one-leaf tree produces them
// without reading a bit, so for such a tree the sink stops the run after kCap
// bytes (the first block written already holds more). A tree with two leaves
// or more needs a bit per byte, so its output ends by itself: it may never
// pass 8 bytes per payload byte.

#include <cstring>
#include <memory>
#include <vector>

#include "decoder/restored_names.h"
#include "encoder/container.h"
#include "encoder/name_trailer.h"
#include "fuzz/fuzz_support.h"
#include "host/dos_name.h"
#include "tests/support/reference.h"

namespace {

constexpr std::uint64_t kCap = 4096;

struct CapReached {};

// Holds every byte the decoder writes against the tree walk, block by block.
class CheckingSink : public unvlz::ByteSink {
public:
    CheckingSink(reference::TreeWalk& walk, std::uint64_t bound, bool capped)
        : walk_(walk), bound_(bound), capped_(capped) {}

    void Write(std::span<const std::byte> bytes) override {
        std::size_t n = bytes.size();
        if (capped_ && written_ + n > kCap) n = static_cast<std::size_t>(kCap - written_);
        // More bytes than the payload can hold, or than asked for.
        FUZZ_CHECK(n <= bound_ - written_);
        expected_.resize(n);
        for (auto& e : expected_) {
            const int symbol = walk_.Next();
            FUZZ_CHECK(symbol >= 0);
            e = static_cast<std::byte>(symbol);
        }
        FUZZ_CHECK(n == 0 || std::memcmp(expected_.data(), bytes.data(), n) == 0);
        written_ += n;
        if (capped_ && written_ == kCap) throw CapReached{};
    }
    std::uint64_t written() const { return written_; }

private:
    reference::TreeWalk& walk_;
    std::uint64_t bound_;
    bool capped_;
    std::uint64_t written_ = 0;
    std::vector<std::byte> expected_;
};

void CheckStoredName(const vlz::ContainerHeader& header) {
    const std::string stored(header.name.begin(), header.name.end());
    const std::string final = unvlz::FinalComponent(stored);
    // The restored file lands in the container's directory, whatever is
    // stored: no separator is left. A colon is a letter of a Linux name.
    FUZZ_CHECK(final.find_first_of("\\/") == std::string::npos);
    FUZZ_CHECK(final.empty() || final.back() != ' ');
    if (host::ParseDosName(final)) FUZZ_CHECK(final != "." && final != "..");
}

// A trailer is taken only where its bytes are exactly the ones a writer
// makes of what it holds, and it can only ever name a file in the
// container's directory.
void CheckTrailer(const vlz::NameTrailer& trailer, std::span<const std::byte> bytes) {
    FUZZ_CHECK(vlz::SerializeTrailer(trailer) == std::vector<std::byte>(bytes.begin(), bytes.end()));
    FUZZ_CHECK(trailer.name.size() <= vlz::kMostTrailerNameBytes);
    if (const auto final = vlz::TrailerFinalPart(trailer.name)) {
        FUZZ_CHECK(!final->empty() && *final != "." && *final != "..");
        FUZZ_CHECK(final->find('/') == std::string::npos && final->find('\0') == std::string::npos);
    }
}

// The trailer found from the end of the file, as the decoder looks for it
// before decoding.
void CheckTrailerAtEnd(const std::uint8_t* data, std::size_t size) {
    const auto found = vlz::TrailerAtEnd(size, [&](std::uint64_t at, std::span<std::byte> out) {
        const std::size_t n = at >= size ? 0 : std::min<std::size_t>(out.size(), size - static_cast<std::size_t>(at));
        std::memcpy(out.data(), data + at, n);
        return n;
    });
    if (!found) return;
    FUZZ_CHECK(found->length >= vlz::kTrailerFixedBytes && found->length <= size - vlz::kPayloadOffset);
    CheckTrailer(found->trailer, std::as_bytes(std::span(data + size - found->length, found->length)));
}

// The trailer found from the front, right after the last code, as the
// decoder of a stream looks for it.
void CheckTrailerAt(const std::uint8_t* data, std::size_t size, std::size_t at) {
    if (size - at < vlz::kTrailerHeadBytes) return;
    const auto bytes = std::as_bytes(std::span(data + at, size - at));
    const auto length = vlz::TrailerLengthFromStart(bytes.first<vlz::kTrailerHeadBytes>());
    if (!length || *length > bytes.size()) return;
    if (const auto trailer = vlz::ParseTrailer(bytes.first(*length))) CheckTrailer(*trailer, bytes.first(*length));
}

// The reader's tree of a weight table, built and checked once and kept while
// the table stays: many of the fuzzer's changes fall in the payload, and a
// tree of many leaves costs more than the rest of an execution under the
// sanitizers.
const vlz::DecoderTree& TreeFor(const vlz::FrequencyTable& weights) {
    static vlz::FrequencyTable keptWeights{};
    static const auto tree = std::make_unique<vlz::DecoderTree>();
    static bool built = false;
    if (built && keptWeights == weights) return *tree;
    built = true;
    keptWeights = weights;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(weights), *tree);
    fuzzing::CheckTreeShape(*tree, weights.data());

    // For every table a writer can make, the writer's rule with doubles must
    // give the very same tree.
    int total = 0;
    for (const auto w : weights) total += w;
    if (total <= vlz::kMaxWeightSum) {
        vlz::EncoderTree writer;
        vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(weights), writer);
        FUZZ_CHECK(reference::TreeDifference(writer, *tree).empty());
    }
    return *tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vlz::HeaderBytes headerBytes{};  // missing header bytes read as zero
    std::memcpy(headerBytes.data(), data, std::min(size, vlz::kHeaderSize));
    const vlz::ContainerHeader header = vlz::ParseHeader(headerBytes);
    FUZZ_CHECK(vlz::SerializeHeader(header) == headerBytes);
    const vlz::ContainerCheck check = vlz::CheckContainer(header, size);
    // Fewer than 3 bytes, or another magic: the invalid-file message, nothing more.
    FUZZ_CHECK((check.verdict == vlz::ContainerVerdict::Invalid) == (size < 3 || std::memcmp(data, "vlz", 3) != 0));
    if (check.verdict == vlz::ContainerVerdict::Invalid) return 0;
    CheckStoredName(header);
    CheckTrailerAtEnd(data, size);
    // Damaged: cut before the payload, or a size that names no byte count.
    if (check.verdict == vlz::ContainerVerdict::Damaged) {
        FUZZ_CHECK(check.size == 0);
        return 0;
    }
    FUZZ_CHECK(size >= vlz::kPayloadOffset && static_cast<double>(check.size) == header.uncompressedSize);
    const std::uint64_t length = check.size;

    vlz::FrequencyTable weights;
    std::memcpy(weights.data(), data + vlz::kHeaderSize, vlz::kWeightTableSize);
    const vlz::DecoderTree& tree = TreeFor(weights);

    const std::string_view payload(reinterpret_cast<const char*>(data) + vlz::kPayloadOffset,
                                   size - vlz::kPayloadOffset);
    const std::size_t piece = 1 + ((std::size_t{data[3]} << 8 | data[4]) % 70000);
    reference::MemorySource source(std::string(payload), piece);
    reference::TreeWalk walk(tree, payload);
    const bool oneLeaf = tree.rootIndex != 0 && tree.nodes[tree.rootIndex].IsLeaf();
    const std::uint64_t bound = oneLeaf ? length : std::min<std::uint64_t>(length, payload.size() * 8);
    CheckingSink sink(walk, bound, oneLeaf);

    unvlz::DecodeResult result;
    std::uint64_t bitsUsed = 0;
    try {
        result = unvlz::DecodePayload(tree, length, source, sink, &bitsUsed);
    } catch (const CapReached&) {
        FUZZ_CHECK(oneLeaf);
        return 0;
    }
    if (length == 0) {
        FUZZ_CHECK(result == unvlz::DecodeResult::Complete && sink.written() == 0);
    } else if (tree.rootIndex == 0) {
        // The decoder program refuses this container before decoding.
        FUZZ_CHECK(result == unvlz::DecodeResult::NoTree && sink.written() == 0);
    } else if (result == unvlz::DecodeResult::Complete) {
        FUZZ_CHECK(sink.written() == length);
        FUZZ_CHECK((bitsUsed + 7) / 8 <= payload.size());
        CheckTrailerAt(data, size, vlz::kPayloadOffset + static_cast<std::size_t>((bitsUsed + 7) / 8));
    } else {
        // Truncated: the tree walk, taken on from where the decoder stopped
        // writing, must also run out of bits before the stored size.
        FUZZ_CHECK(result == unvlz::DecodeResult::Truncated && !oneLeaf);
        std::uint64_t produced = sink.written();
        while (produced < length && walk.Next() >= 0) ++produced;
        FUZZ_CHECK(produced < length);
    }
    return 0;
}
