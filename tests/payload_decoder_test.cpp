// The table-driven decoder against a plain model: walk the tree bit by bit.
// Covers the fast chains, the meeting of the split chains, the byte
// substitution, long codes of damaged tables and truncation at every kind of
// cut.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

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
