// The table-driven decoder against a plain model: walk the tree bit by bit.
// Covers both tables entry by entry, the fast chains, the meeting of the
// split chains over either table, the roads a payload takes (by its length
// and its codes), the byte substitution, long codes of damaged tables and
// truncation at every kind of cut.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decoder/decode_table.h"
#include "decoder/payload_decoder.h"
#include "decoder/split_segment.h"
#include "encoder/coding_tree.h"
#include "encoder/container.h"
#include "tests/support/reference.h"

namespace {

using reference::MemorySink;
using reference::MemorySource;

// Symbols drawn from the tree's leaves, and their payload by the tree's own
// codes, digit by digit, with `extraBytes` of noise after it.
struct Drawn {
    std::string symbols;
    std::string payload;
};

// Each leaf is drawn with equal chance, whatever its weight, so the long codes of a skewed tree
// turn up as often as the short ones. The leaves sit at nodes 1 to leafCount, and at least one is
// needed: with none, the modulo below would divide by zero.
Drawn RandomPayload(const vlz::DecoderTree& tree, std::size_t symbols, std::mt19937& rng, std::size_t extraBytes) {
    const vlz::CodeTable codes = reference::TreePaths(tree);
    std::string leaves;
    for (int i = 1; i <= tree.leafCount; ++i) leaves.push_back(static_cast<char>(tree.nodes[i].symbol));
    Drawn d;
    d.symbols.resize(symbols);
    for (auto& c : d.symbols) c = leaves[rng() % leaves.size()];
    d.payload = reference::PackDigitByDigit(d.symbols, codes);
    // With noise behind the last code, a decoder has to stop by the symbol count, since the end of
    // the payload no longer marks the end of the text.
    for (std::size_t i = 0; i < extraBytes; ++i) d.payload.push_back(static_cast<char>(rng()));
    return d;
}

vlz::FrequencyTable RandomWeights(std::mt19937& rng, int shape) {
    vlz::FrequencyTable w{};
    // Gives 2 to 256 draws. A value may be drawn twice, and the later weight then replaces the
    // earlier, so the table can hold fewer symbols than draws.
    const int symbols = 2 + static_cast<int>(rng() % 255);
    for (int i = 0; i < symbols; ++i) {
        const int v = static_cast<int>(rng() % 256);
        switch (shape) {
            case 0: w[v] = static_cast<std::uint8_t>(1 + rng() % 255); break;  // anything: damaged tables too
            // One draw in eight weighs 201, the others 2.
            case 1: w[v] = static_cast<std::uint8_t>(1 + (rng() % 8 == 0 ? 200 : 1)); break;  // very skewed: long codes
            default: w[v] = static_cast<std::uint8_t>(1 + rng() % 6); break;                  // flat-ish
        }
    }
    int count = 0;
    for (auto x : w) count += x != 0;
    // Two draws of the same value leave one symbol, whose tree needs no payload bits. The tests
    // below need codes of at least one bit: the cut test takes a remainder by the payload size,
    // which must not be zero.
    if (count < 2) w[0] = w[1] = 7;
    return w;
}

// The bits of `value` (lowest first, `bits` of them) walked down the tree:
// the symbol and length of each whole code in them, up to `most` codes.
struct WalkedCode {
    std::uint8_t symbol;
    unsigned start;
    unsigned length;
};
std::vector<WalkedCode> WalkBits(const vlz::DecoderTree& tree, std::uint32_t value, unsigned bits, unsigned most) {
    std::vector<WalkedCode> codes;
    unsigned at = 0;
    while (codes.size() < most) {
        std::int16_t n = tree.rootIndex;
        unsigned used = at;
        while (!tree.nodes[n].IsLeaf() && used < bits)
            n = (value >> used++) & 1 ? tree.nodes[n].left : tree.nodes[n].right;
        if (!tree.nodes[n].IsLeaf()) break;  // the code runs past the bits
        codes.push_back({tree.nodes[n].symbol, at, used - at});
        at = used;
    }
    return codes;
}

template <typename Table>
void CheckTable(const vlz::DecoderTree& tree, const Table& table, int round) {
    for (std::uint32_t i = 0; i < Table::kEntries; ++i) {
        const std::vector<WalkedCode> codes = WalkBits(tree, i, Table::kBits, 3);
        const std::uint32_t e = table.multi[i];
        ASSERT_EQ(unvlz::EntryCount(e), codes.size()) << "round " << round << " entry " << i;
        std::uint32_t symbols = 0;
        for (std::size_t k = 0; k < codes.size(); ++k) symbols |= std::uint32_t{codes[k].symbol} << (8 * k);
        ASSERT_EQ(unvlz::EntrySymbols(e), symbols) << "round " << round << " entry " << i;
        const unsigned length = codes.empty() ? 0 : codes.back().start + codes.back().length;
        ASSERT_EQ(unvlz::EntryLength(e), length) << "round " << round << " entry " << i;
        // Where the second and third codes start, for the blind starts.
        const unsigned inner = table.inner[i];
        if (codes.size() > 1) {
            ASSERT_EQ(inner & 15, codes[1].start) << "round " << round << " entry " << i;
        }
        if (codes.size() > 2) {
            ASSERT_EQ(inner >> 4, codes[2].start) << "round " << round << " entry " << i;
        }
        const std::uint16_t single = table.single[i];
        ASSERT_EQ(unvlz::SingleLength(single), codes.empty() ? 0 : codes[0].length) << "round " << round;
        if (!codes.empty()) {
            ASSERT_EQ(unvlz::SingleSymbol(single), codes[0].symbol) << "round " << round;
        }
    }
}

TEST(DecodeTable, EveryEntryOfEachTableIsTheTreeWalkOfItsBits) {
    std::mt19937 rng(14);
    for (int round = 0; round < 24; ++round) {
        const vlz::FrequencyTable w = RandomWeights(rng, round % 3);
        vlz::DecoderTree tree;
        vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(w), tree);
        const auto wide = std::make_unique<unvlz::DecodeTable>();
        unvlz::BuildDecodeTable(tree, *wide);
        CheckTable(tree, *wide, round);
        const auto narrow = std::make_unique<unvlz::NarrowDecodeTable>();
        unvlz::BuildDecodeTable(tree, *narrow);
        CheckTable(tree, *narrow, round);
        const auto small = std::make_unique<unvlz::SmallDecodeTable>();
        unvlz::BuildDecodeTable(tree, *small);
        CheckTable(tree, *small, round);
    }
}

// One split segment over any table, by either number of chains, from the
// code boundary before a random symbol, in buffers of exactly the sizes it
// may touch (so the sanitizer sees any access beyond them): what it made is
// the true decoding, and it stands on the boundary after it.
template <typename Table>
void CheckSegments(const vlz::DecoderTree& tree, const Drawn& drawn, std::mt19937& rng, int round) {
    const auto table = std::make_unique<Table>();
    unvlz::BuildDecodeTable(tree, *table);
    const vlz::CodeTable codes = reference::TreePaths(tree);
    const std::uint64_t payloadBits = drawn.payload.size() * 8;
    for (int trial = 0; trial < 6; ++trial) {
        const std::size_t first = rng() % (drawn.symbols.size() / 2);
        std::uint64_t start = 0;
        for (std::size_t i = 0; i < first; ++i) start += codes[static_cast<unsigned char>(drawn.symbols[i])].size();
        // From the least a segment may hold to a few whole segments.
        const std::uint64_t most = std::min<std::uint64_t>(3 * unvlz::kSegmentBits, payloadBits - start - 128);
        if (most < unvlz::kMinSegmentBits) continue;
        const std::uint64_t end =
            start + (trial == 0 ? unvlz::kMinSegmentBits
                                : unvlz::kMinSegmentBits + rng() % (most - unvlz::kMinSegmentBits + 1));
        std::vector<std::uint8_t> in(drawn.payload.begin(),
                                     drawn.payload.begin() + static_cast<long>(end / 8 + unvlz::kSegmentReadBytes));
        std::vector<std::uint8_t> out(end - start + unvlz::kSegmentWriteSlack);
        std::vector<std::uint8_t> scratch(unvlz::SegmentScratchBytes(end - start));
        const unsigned chains = trial % 2 == 0 ? unvlz::kChains : unvlz::kFewChains;
        const unvlz::SegmentResult r =
            unvlz::DecodeSegmentSplit(*table, in.data(), start, end, out.data(), scratch.data(), chains);
        ASSERT_LE(r.bitPos, end) << "round " << round;
        std::uint64_t bitPos = start;
        for (std::size_t i = 0; i < r.produced; ++i) {
            const char expected = drawn.symbols[first + i];
            ASSERT_EQ(out[i], static_cast<std::uint8_t>(expected)) << "round " << round << " byte " << i;
            bitPos += codes[static_cast<unsigned char>(expected)].size();
        }
        ASSERT_EQ(r.bitPos, bitPos) << "round " << round;
        // It stops at once only at a first code longer than the table.
        if (r.produced == 0) {
            ASSERT_GT(codes[static_cast<unsigned char>(drawn.symbols[first])].size(), Table::kBits)
                << "round " << round;
        }
    }
}

TEST(SplitSegment, MatchesTheTreeWalkOverEachTableByEitherNumberOfChains) {
    std::mt19937 rng(2027);
    for (int round = 0; round < 36; ++round) {
        const vlz::FrequencyTable w = RandomWeights(rng, round % 3);
        vlz::DecoderTree tree;
        vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(w), tree);
        const Drawn drawn = RandomPayload(tree, 2 * unvlz::kSegmentBits, rng, unvlz::kSegmentReadBytes + 16);
        CheckSegments<unvlz::DecodeTable>(tree, drawn, rng, round);
        CheckSegments<unvlz::NarrowDecodeTable>(tree, drawn, rng, round);
        CheckSegments<unvlz::SmallDecodeTable>(tree, drawn, rng, round);
    }
}

// Each road a payload may take: the small table alone or with split
// segments; the narrow one for a short payload of codes too long for the
// small one, and for long payloads of codes about a byte; the wide one for
// short codes or for codes the narrow one cannot hold. The bytes, the result and where the last code ends are the tree
// walk's.
TEST(PayloadDecoder, EveryRoadGivesTheTreeWalksBytesAndEnd) {
    // Weights that give short codes on average (text-like), codes of about
    // a byte (a few frequent values among many), and two damaged tables
    // (their weights add up to more than a writer's) whose deepest codes are
    // 13 bits, too long for the narrow table, and 15, too long for either.
    vlz::FrequencyTable textLike{};
    for (int v = 0; v < 64; ++v) textLike[32 + v] = static_cast<std::uint8_t>(1 + (v * 37) % 40);
    textLike[' '] = 200;
    textLike['e'] = 120;
    vlz::FrequencyTable nearlyFlat{};
    nearlyFlat.fill(2);
    nearlyFlat[0] = 5;
    nearlyFlat[7] = 3;
    vlz::FrequencyTable deep13;
    deep13.fill(1);
    std::fill_n(deep13.begin(), 16, 255);
    vlz::FrequencyTable deep15;
    deep15.fill(1);
    std::fill_n(deep15.begin(), 64, 255);
    const struct {
        const vlz::FrequencyTable* weights;
        std::size_t symbols;
        const char* road;
    } cases[] = {
        {&textLike, 1000, "small table, too short for a segment"},
        {&textLike, 30000, "small table with segments"},
        {&deep13, 30000, "narrow table for a short payload, codes longer than the small one holds"},
        {&textLike, 300000, "wide table with segments"},
        {&nearlyFlat, 300000, "narrow table with segments, long payload of codes about a byte"},
        {&deep13, 300000, "wide table, codes longer than the narrow one holds"},
        {&deep15, 300000, "wide table, codes longer than it holds walked by the tree"},
    };
    std::mt19937 rng(5);
    for (const auto& c : cases) {
        vlz::DecoderTree tree;
        vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(*c.weights), tree);
        const Drawn drawn = RandomPayload(tree, c.symbols, rng, 3);
        const vlz::CodeTable codes = reference::TreePaths(tree);
        std::uint64_t codeBits = 0;
        for (const char v : drawn.symbols) codeBits += codes[static_cast<unsigned char>(v)].size();
        MemorySource source(drawn.payload, 1 + rng() % 100000);
        MemorySink sink;
        std::uint64_t bitsUsed = 0;
        EXPECT_EQ(unvlz::DecodePayload(tree, c.symbols, source, sink, &bitsUsed), unvlz::DecodeResult::Complete)
            << c.road;
        EXPECT_TRUE(sink.data == drawn.symbols) << c.road;
        EXPECT_EQ(bitsUsed, codeBits) << c.road;
    }
}

TEST(PayloadDecoder, MatchesTheTreeWalkForManyTreesAndSizes) {
    std::mt19937 rng(20261224);
    for (int round = 0; round < 120; ++round) {
        const vlz::FrequencyTable w = RandomWeights(rng, round % 3);
        vlz::DecoderTree tree;
        vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(w), tree);
        // Sizes from a few bytes to past several split segments.
        const std::size_t symbols = round % 4 == 0   ? rng() % 64
                                    : round % 4 == 1 ? unvlz::kSegmentBits + rng() % (3 * unvlz::kSegmentBits)
                                                     : 1000 + rng() % 400000;
        const Drawn drawn = RandomPayload(tree, symbols, rng, rng() % 3);
        MemorySource source(drawn.payload, round % 5 == 0 ? 1 + rng() % 70000 : 1 << 20);
        MemorySink sink;
        const auto result = unvlz::DecodePayload(tree, symbols, source, sink);
        ASSERT_EQ(result, unvlz::DecodeResult::Complete) << "round " << round;
        // A plain truth test keeps a mismatch from printing strings of up to hundreds of thousands
        // of bytes.
        ASSERT_TRUE(sink.data == drawn.symbols) << "round " << round << " symbols " << symbols;
    }
}

TEST(PayloadDecoder, FullTreeOfEqualCodesSubstitutesBytes) {
    vlz::FrequencyTable w;
    // 256 equal weights give 256 codes of eight bits, so each payload byte stands for one symbol
    // and any random bytes are a valid payload.
    w.fill(2);
    vlz::DecoderTree tree;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(w), tree);
    std::mt19937 rng(7);
    std::string payload(300000, '\0');
    for (auto& b : payload) b = static_cast<char>(rng());
    // The payload holds exactly 300000 symbols: the first three sizes fit, and 300001 asks for one
    // more than there is.
    for (std::uint64_t size : {std::uint64_t{1}, std::uint64_t{299999}, std::uint64_t{300000}, std::uint64_t{300001}}) {
        MemorySource source(payload);
        MemorySink sink;
        const auto result = unvlz::DecodePayload(tree, size, source, sink);
        const reference::Walked model = reference::WalkPayload(tree, size, payload);
        EXPECT_EQ(result == unvlz::DecodeResult::Truncated, model.truncated) << size;
        // On truncation the decoder may have written less than the model, so only the written part
        // is compared. A short output would pass this too, hence the size check for complete runs.
        EXPECT_TRUE(sink.data == model.output.substr(0, sink.data.size())) << size;
        if (!model.truncated) {
            EXPECT_EQ(sink.data.size(), size);
        }
    }
}

TEST(PayloadDecoder, CutPayloadIsTruncatedExactlyWhenABitIsMissing) {
    std::mt19937 rng(99);
    for (int round = 0; round < 60; ++round) {
        const vlz::FrequencyTable w = RandomWeights(rng, round % 3);
        vlz::DecoderTree tree;
        vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(w), tree);
        const std::size_t symbols = 50 + rng() % (round % 4 == 0 ? 3 * unvlz::kSegmentBits : 200000);
        std::string payload = RandomPayload(tree, symbols, rng, 0).payload;
        // Cut anywhere: in the middle, near the end, one byte short.
        const std::size_t cut = round % 3 == 0 ? payload.size() - 1 : rng() % payload.size();
        payload.resize(cut);
        MemorySource source(payload);
        MemorySink sink;
        const auto result = unvlz::DecodePayload(tree, symbols, source, sink);
        const reference::Walked model = reference::WalkPayload(tree, symbols, payload);
        // Checks the test's own premise first: the model must also run out of bits.
        ASSERT_TRUE(model.truncated);
        ASSERT_EQ(result, unvlz::DecodeResult::Truncated) << "round " << round;
        // What was written before stopping is a correct prefix.
        ASSERT_TRUE(model.output.compare(0, sink.data.size(), sink.data) == 0) << "round " << round;
    }
}

TEST(PayloadDecoder, OneLeafNeedsNoPayloadAndNoLeafCannotDecode) {
    vlz::FrequencyTable w{};
    w['q'] = 255;
    vlz::DecoderTree tree;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(w), tree);
    MemorySource empty("");
    MemorySink sink;
    EXPECT_EQ(unvlz::DecodePayload(tree, 700000, empty, sink), unvlz::DecodeResult::Complete);
    EXPECT_EQ(sink.data, std::string(700000, 'q'));

    vlz::FrequencyTable none{};
    // The same tree object is built again, so the leaf of the first table must not survive in it.
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(none), tree);
    MemorySink nothing;
    // Zero symbols are complete even without a tree; asking for one reports the missing tree, not
    // truncation, although the source is empty as well.
    EXPECT_EQ(unvlz::DecodePayload(tree, 0, empty, nothing), unvlz::DecodeResult::Complete);
    EXPECT_EQ(unvlz::DecodePayload(tree, 1, empty, nothing), unvlz::DecodeResult::NoTree);
    EXPECT_TRUE(nothing.data.empty());
}

}  // namespace
