// The table-driven decoder against a plain model: walk the tree bit by bit.
// Covers the fast chains, the two-chain meeting, the byte substitution, long
// codes of damaged tables and truncation at every kind of cut.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decoder/payload_decoder.h"
#include "decoder/split_segment.h"
#include "encoder/coding_tree.h"
#include "encoder/container.h"

namespace {

struct MemorySource : unvlz::ByteSource {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
    std::size_t chunk = 1 << 20;  // small chunks move the refill boundaries around
    std::size_t Read(std::span<std::byte> buffer) override {
        const std::size_t n = std::min({buffer.size(), bytes.size() - pos, chunk});
        std::memcpy(buffer.data(), bytes.data() + pos, n);
        pos += n;
        return n;
    }
};

struct StringSink : unvlz::ByteSink {
    std::string out;
    void Write(std::span<const std::byte> b) override { out.append(reinterpret_cast<const char*>(b.data()), b.size()); }
};

struct ModelResult {
    std::string out;
    bool truncated = false;
};

// Decodes by walking the tree, one bit at a time, lowest bit first.
ModelResult ModelDecode(const vlz::DecoderTree& tree, std::uint64_t size, const std::vector<std::uint8_t>& payload) {
    ModelResult r;
    std::uint64_t bit = 0;
    while (r.out.size() < size) {
        std::int16_t n = tree.rootIndex;
        while (!tree.nodes[n].IsLeaf()) {
            if (bit >= payload.size() * 8) {
                r.truncated = true;
                return r;
            }
            const int b = (payload[bit >> 3] >> (bit & 7)) & 1;
            ++bit;
            n = b ? tree.nodes[n].left : tree.nodes[n].right;
        }
        r.out.push_back(static_cast<char>(tree.nodes[n].symbol));
    }
    return r;
}

// Encodes symbols drawn from the tree's leaves with the tree's own codes.
std::vector<std::uint8_t> RandomPayload(const vlz::DecoderTree& tree, std::size_t symbols, std::mt19937& rng,
                                        std::size_t extraBytes) {
    // Codes by depth-first walk: digit 1 = left.
    std::vector<std::pair<std::vector<int>, int>> codes;
    std::vector<std::pair<std::int16_t, std::vector<int>>> stack{{tree.rootIndex, {}}};
    while (!stack.empty()) {
        auto [n, path] = stack.back();
        stack.pop_back();
        if (tree.nodes[n].IsLeaf()) {
            codes.push_back({path, n});
            continue;
        }
        auto l = path, r = path;
        l.push_back(1);
        r.push_back(0);
        stack.push_back({tree.nodes[n].left, l});
        stack.push_back({tree.nodes[n].right, r});
    }
    std::vector<std::uint8_t> payload;
    std::uint64_t bit = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        const auto& code = codes[rng() % codes.size()].first;
        for (int d : code) {
            if ((bit >> 3) >= payload.size()) payload.push_back(0);
            if (d) payload[bit >> 3] |= static_cast<std::uint8_t>(1u << (bit & 7));
            ++bit;
        }
    }
    for (std::size_t i = 0; i < extraBytes; ++i) payload.push_back(static_cast<std::uint8_t>(rng()));
    return payload;
}

vlz::FrequencyTable RandomWeights(std::mt19937& rng, int shape) {
    vlz::FrequencyTable w{};
    const int symbols = 2 + static_cast<int>(rng() % 255);
    for (int i = 0; i < symbols; ++i) {
        const int v = static_cast<int>(rng() % 256);
        switch (shape) {
            case 0: w[v] = static_cast<std::uint8_t>(1 + rng() % 255); break;           // anything: damaged tables too
            case 1: w[v] = static_cast<std::uint8_t>(1 + (rng() % 8 == 0 ? 200 : 1)); break;  // very skewed: long codes
            default: w[v] = static_cast<std::uint8_t>(1 + rng() % 6); break;            // flat-ish
        }
    }
    int count = 0;
    for (auto x : w) count += x != 0;
    if (count < 2) w[0] = w[1] = 7;
    return w;
}

TEST(PayloadDecoder, MatchesTheTreeWalkForManyTreesAndSizes) {
    std::mt19937 rng(20261224);
    for (int round = 0; round < 120; ++round) {
        const vlz::FrequencyTable w = RandomWeights(rng, round % 3);
        vlz::DecoderTree tree;
        vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(w), tree);
        // Sizes from a few bytes to past several segments of chains.
        const std::size_t symbols = round % 4 == 0   ? rng() % 64
                                    : round % 4 == 1 ? unvlz::kSegmentBits + rng() % (3 * unvlz::kSegmentBits)
                                                     : 1000 + rng() % 400000;
        const auto payload = RandomPayload(tree, symbols, rng, rng() % 3);
        MemorySource source;
        source.bytes = payload;
        source.chunk = round % 5 == 0 ? 1 + rng() % 70000 : 1 << 20;
        StringSink sink;
        const auto result = unvlz::DecodePayload(tree, symbols, source, sink);
        const ModelResult model = ModelDecode(tree, symbols, payload);
        ASSERT_FALSE(model.truncated);
        ASSERT_EQ(result, unvlz::DecodeResult::Complete) << "round " << round;
        ASSERT_TRUE(sink.out == model.out) << "round " << round << " symbols " << symbols;
    }
}

TEST(PayloadDecoder, FullTreeOfEqualCodesSubstitutesBytes) {
    vlz::FrequencyTable w;
    w.fill(2);
    vlz::DecoderTree tree;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(w), tree);
    std::mt19937 rng(7);
    std::vector<std::uint8_t> payload(300000);
    for (auto& b : payload) b = static_cast<std::uint8_t>(rng());
    for (std::uint64_t size : {std::uint64_t{1}, std::uint64_t{299999}, std::uint64_t{300000}, std::uint64_t{300001}}) {
        MemorySource source;
        source.bytes = payload;
        StringSink sink;
        const auto result = unvlz::DecodePayload(tree, size, source, sink);
        const ModelResult model = ModelDecode(tree, size, payload);
        EXPECT_EQ(result == unvlz::DecodeResult::Truncated, model.truncated) << size;
        EXPECT_TRUE(sink.out == model.out.substr(0, sink.out.size())) << size;
        if (!model.truncated) {
            EXPECT_EQ(sink.out.size(), size);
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
        auto payload = RandomPayload(tree, symbols, rng, 0);
        // Cut anywhere: in the middle, near the end, one byte short.
        const std::size_t cut = round % 3 == 0 ? payload.size() - 1 : rng() % payload.size();
        payload.resize(cut);
        MemorySource source;
        source.bytes = payload;
        StringSink sink;
        const auto result = unvlz::DecodePayload(tree, symbols, source, sink);
        const ModelResult model = ModelDecode(tree, symbols, payload);
        ASSERT_TRUE(model.truncated);
        ASSERT_EQ(result, unvlz::DecodeResult::Truncated) << "round " << round;
        // What was written before stopping is a correct prefix.
        ASSERT_TRUE(model.out.compare(0, sink.out.size(), sink.out) == 0) << "round " << round;
    }
}

TEST(PayloadDecoder, OneLeafNeedsNoPayloadAndNoLeafCannotDecode) {
    vlz::FrequencyTable w{};
    w['q'] = 255;
    vlz::DecoderTree tree;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(w), tree);
    MemorySource empty;
    StringSink sink;
    EXPECT_EQ(unvlz::DecodePayload(tree, 700000, empty, sink), unvlz::DecodeResult::Complete);
    EXPECT_EQ(sink.out, std::string(700000, 'q'));

    vlz::FrequencyTable none{};
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(none), tree);
    StringSink nothing;
    EXPECT_EQ(unvlz::DecodePayload(tree, 0, empty, nothing), unvlz::DecodeResult::Complete);
    EXPECT_EQ(unvlz::DecodePayload(tree, 1, empty, nothing), unvlz::DecodeResult::NoTree);
    EXPECT_TRUE(nothing.out.empty());
}

}  // namespace
