// The coding core through the libraries: weight scaling, the tree rule, the
// code walk, packing, the container header, the rate, and decoding. The
// worked examples are checked as exact bytes; generated inputs check that the
// writer's and the reader's halves agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "decoder/payload_decoder.h"
#include "encoder/codes.h"
#include "encoder/coding_tree.h"
#include "encoder/container.h"
#include "encoder/packer.h"
#include "encoder/rate.h"
#include "encoder/survey.h"
#include "host/cpu.h"
#include "host/whole_numbers.h"
#include "tests/support/reference.h"

namespace {

using reference::Hex;
using reference::MemorySink;
using reference::MemorySource;

std::span<const std::byte> Bytes(std::string_view s) { return std::as_bytes(std::span(s.data(), s.size())); }

std::string ToString(std::span<const std::byte> b) {
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

vlz::FrequencyTable Table(std::initializer_list<std::pair<unsigned char, std::uint8_t>> entries) {
    vlz::FrequencyTable t{};
    for (const auto& [v, w] : entries) t[v] = w;
    return t;
}

vlz::FrequencyTable WeightsOf(std::string_view input) {
    vlz::SymbolCounts counts{};
    vlz::CountSymbols(Bytes(input), counts);
    return vlz::ScaleWeights(counts, input.size());
}

template <typename Tree>
Tree BuildTree(const vlz::FrequencyTable& weights) {
    Tree tree;
    vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(weights), tree);
    return tree;
}

struct Encoded {
    vlz::FrequencyTable weights{};
    vlz::CodeTable codes;
    std::string payload;
};

// The writer's half, input packed in pieces of the given sizes (cycled).
// `lengthHint` as the encoder gives it: a short one packs value by value,
// without the pair table.
Encoded Encode(std::string_view input, const std::vector<std::size_t>& pieces = {},
               std::uint64_t lengthHint = UINT64_MAX) {
    Encoded e;
    e.weights = WeightsOf(input);
    e.codes = vlz::DeriveCodeTable(BuildTree<vlz::EncoderTree>(e.weights));
    const vlz::CodeBook book = vlz::MakeCodeBook(e.codes, e.weights);
    vlz::BitPacker packer(book, lengthHint);
    std::vector<std::byte> out;
    std::size_t at = 0;
    for (std::size_t k = 0; at < input.size(); ++k) {
        const std::size_t n = pieces.empty() ? input.size() : std::min(pieces[k % pieces.size()], input.size() - at);
        EXPECT_TRUE(packer.Pack(Bytes(input.substr(at, n)), out));
        at += n;
    }
    packer.Finish(out);
    e.payload = ToString(out);
    return e;
}

struct Decoded {
    unvlz::DecodeResult result;
    std::string output;
};

Decoded Decode(const vlz::FrequencyTable& weights, std::uint64_t size, std::string payload,
               std::size_t mostPerRead = std::numeric_limits<std::size_t>::max()) {
    const auto tree = BuildTree<vlz::DecoderTree>(weights);
    MemorySource source(std::move(payload), mostPerRead);
    MemorySink sink;
    const auto result = unvlz::DecodePayload(tree, size, source, sink);
    return {result, sink.data};
}

const vlz::FrequencyTable kAbraWeights = Table({{'a', 116}, {'b', 47}, {'c', 24}, {'d', 24}, {'r', 47}});
const vlz::FrequencyTable kAabWeights = Table({{'a', 170}, {'b', 86}});

// Inputs of many shapes, for the checks that hold for every input.
std::string GeneratedInput(std::mt19937& rng, int shape) {
    auto len = [&](std::size_t most) { return std::uniform_int_distribution<std::size_t>(0, most)(rng); };
    auto byte = [&](int lo, int hi) { return static_cast<char>(std::uniform_int_distribution<int>(lo, hi)(rng)); };
    std::string s;
    switch (shape % 9) {
        case 0:  // uniform random bytes
            for (std::size_t i = len(3000); i > 0; --i) s.push_back(byte(0, 255));
            break;
        case 1:  // one value repeated (also empty and one byte)
            s.assign(len(2000), byte(0, 255));
            break;
        case 2: {  // two values, any balance
            const char a = byte(0, 255), b = byte(0, 255);
            const double p = std::uniform_real_distribution<double>(0, 1)(rng);
            for (std::size_t i = len(2000); i > 0; --i) s.push_back(std::bernoulli_distribution(p)(rng) ? a : b);
            break;
        }
        case 3: {  // geometric skew over a few values
            std::geometric_distribution<int> g(std::uniform_real_distribution<double>(0.05, 0.9)(rng));
            for (std::size_t i = len(4000); i > 0; --i) s.push_back(static_cast<char>(std::min(g(rng), 255)));
            break;
        }
        case 4:  // text-like
            for (std::size_t i = len(3000); i > 0; --i) s.push_back(byte(0, 9) == 0 ? ' ' : byte('a', 'z'));
            break;
        case 5:  // every value once, then some more
            for (int v = 0; v < 256; ++v) s.push_back(static_cast<char>(v));
            for (std::size_t i = len(500); i > 0; --i) s.push_back(byte(0, 3));
            std::shuffle(s.begin(), s.end(), rng);
            break;
        case 6: {  // Fibonacci-like counts: the deepest trees the weights allow
            std::size_t a = 1, b = 1;
            for (int v = 0; v < 20; ++v) {
                s.append(a, static_cast<char>(v));
                b = std::exchange(a, a + b);
            }
            std::shuffle(s.begin(), s.end(), rng);
            s.resize(len(s.size()));
            break;
        }
        case 7: {  // every value equally often: 256 codes of 8 digits
            const std::size_t times = 1 + len(12);
            for (int v = 0; v < 256; ++v) s.append(times, static_cast<char>(v));
            std::shuffle(s.begin(), s.end(), rng);
            break;
        }
        default:  // one dominant value and rare others
            for (std::size_t i = len(3000); i > 0; --i) s.push_back(byte(0, 99) == 0 ? byte(0, 255) : 'x');
            break;
    }
    return s;
}

// ---------------------------------------------------------------- survey

TEST(ScaleWeights, RoundsAsTheFormatRequires) {
    struct Case {
        const char* what;
        std::map<int, std::uint64_t> counts;
        std::uint64_t length;
        std::map<int, int> weights;  // every other value: 0
    };
    const std::vector<Case> cases = {
        {"abracadabra",
         {{'a', 5}, {'b', 2}, {'r', 2}, {'c', 1}, {'d', 1}},
         11,
         {{'a', 116}, {'b', 47}, {'r', 47}, {'c', 24}, {'d', 24}}},
        // 1.5 -> 2, 2.5 -> 2, 3.5 -> 4, 4.5 -> 4: halfway goes to the even one.
        {"halfway cases of 508 bytes",
         {{1, 1}, {2, 3}, {3, 5}, {4, 7}, {5, 492}},
         508,
         {{1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 247}}},
        {"1.254 and 254.746", {{7, 1}, {8, 999}}, 1000, {{7, 1}, {8, 255}}},
        {"one value", {{200, 12345}}, 12345, {{200, 255}}},
        {"one byte", {{0, 1}}, 1, {{0, 255}}},
        {"empty", {}, 0, {}},
    };
    for (const auto& c : cases) {
        vlz::SymbolCounts counts{};
        for (const auto& [v, n] : c.counts) counts[v] = n;
        const auto weights = vlz::ScaleWeights(counts, c.length);
        for (int v = 0; v < 256; ++v) {
            const auto it = c.weights.find(v);
            EXPECT_EQ(weights[v], it == c.weights.end() ? 0 : it->second) << c.what << ", value " << v;
        }
    }
}

// The programs round without the math library; what they get must be its
// rounding exactly: halfway cases, both signs, near and past 2^52, and
// random values of every size.
TEST(WholeNumbers, RoundAsTheMathLibraryDoes) {
    std::vector<double> values = {0.0,
                                  0.5,
                                  1.5,
                                  2.5,
                                  -0.5,
                                  -1.5,
                                  -2.5,
                                  0.49999999999999994,
                                  254.746,
                                  1.254,
                                  255.5,
                                  -10.0,
                                  4503599627370495.5,
                                  4503599627370496.0,
                                  9007199254740993.0,
                                  -4503599627370495.5,
                                  1e300,
                                  -1e300,
                                  5e-324};
    std::mt19937_64 rng(52);
    for (int i = 0; i < 20000; ++i) {
        const double magnitude = std::ldexp(1.0, static_cast<int>(rng() % 60) - 4);
        const double x = (static_cast<double>(rng() >> 11) / 9007199254740992.0 - 0.5) * magnitude;
        values.push_back(x);
        values.push_back(std::floor(x) + 0.5);  // a halfway case
    }
    for (const double x : values) {
        // Zero compares equal to either sign.
        ASSERT_EQ(host::NearestWhole(x), std::nearbyint(x)) << std::hexfloat << x;
        ASSERT_EQ(host::WholeAtOrBelow(x), std::floor(x)) << std::hexfloat << x;
        ASSERT_EQ(host::WholeAtOrAbove(x), std::ceil(x)) << std::hexfloat << x;
    }
}

TEST(CountSymbols, MatchesAPlainCountForEveryLengthAndAddsUp) {
    std::mt19937 rng(7);
    vlz::SymbolCounts total{}, plainTotal{};
    for (std::size_t length = 0; length < 70; ++length) {
        std::string s;
        for (std::size_t i = 0; i < length; ++i) s.push_back(static_cast<char>(rng() % 5 == 0 ? rng() : 'q'));
        vlz::SymbolCounts counts{};
        vlz::CountSymbols(Bytes(s), counts);
        vlz::CountSymbols(Bytes(s), total);
        vlz::SymbolCounts plain{};
        for (const char c : s) ++plain[static_cast<unsigned char>(c)];
        for (int v = 0; v < 256; ++v) plainTotal[v] += plain[v];
        ASSERT_EQ(counts, plain) << "length " << length;
    }
    EXPECT_EQ(total, plainTotal);
}

// ---------------------------------------------------------------- tree

struct Merge {
    int left, right, weight;
};

// Checks the tree examples against both programs' trees.
template <typename Tree>
void ExpectTree(const char* what, const vlz::FrequencyTable& weights, const std::vector<int>& leafSymbols,
                const std::vector<Merge>& merges, int root) {
    const Tree tree = BuildTree<Tree>(weights);
    const int leaves = static_cast<int>(leafSymbols.size());
    ASSERT_EQ(tree.rootIndex, root) << what;
    ASSERT_EQ(tree.nodeCount, leaves + static_cast<int>(merges.size()) + 1) << what;
    for (int i = 0; i < leaves; ++i) {
        const auto& n = tree.nodes[i + 1];
        EXPECT_TRUE(n.IsLeaf()) << what << ", node " << i + 1;
        EXPECT_EQ(n.symbol, leafSymbols[i]) << what << ", node " << i + 1;
        EXPECT_EQ(n.weight, weights[leafSymbols[i]]) << what << ", node " << i + 1;
    }
    for (std::size_t m = 0; m < merges.size(); ++m) {
        const auto& n = tree.nodes[leaves + 1 + m];
        EXPECT_EQ(n.left, merges[m].left) << what << ", node " << leaves + 1 + m;
        EXPECT_EQ(n.right, merges[m].right) << what << ", node " << leaves + 1 + m;
        EXPECT_EQ(n.weight, merges[m].weight) << what << ", node " << leaves + 1 + m;
    }
}

TEST(CodingTree, WorkedExamplesInBothPrograms) {
    struct Case {
        const char* what;
        vlz::FrequencyTable weights;
        std::vector<int> leaves;
        std::vector<Merge> merges;
        int root;
    };
    const std::vector<Case> cases = {
        {"no value", {}, {}, {}, 0},
        {"one value", Table({{'z', 255}}), {'z'}, {}, 1},
        // The lighter b is picked first and becomes the left child.
        {"aab", kAabWeights, {'a', 'b'}, {{2, 1, 256}}, 3},
        {"abracadabra", kAbraWeights, {'a', 'b', 'c', 'd', 'r'}, {{3, 4, 48}, {2, 5, 94}, {6, 7, 142}, {1, 8, 258}}, 9},
        // Leaf c ties with merged node 4 and is picked first, being older.
        {"abcc: leaf before merged node",
         Table({{'a', 64}, {'b', 64}, {'c', 128}}),
         {'a', 'b', 'c'},
         {{1, 2, 128}, {3, 4, 256}},
         5},
        // Equal weights: the lower byte value goes left.
        {"two equal", Table({{'b', 9}, {'a', 9}}), {'a', 'b'}, {{1, 2, 18}}, 3},
        // Merged nodes of equal weight: the older one is picked first.
        {"older merged node first",
         Table({{0, 1}, {1, 1}, {2, 1}, {3, 1}}),
         {0, 1, 2, 3},
         {{1, 2, 2}, {3, 4, 2}, {5, 6, 4}},
         7},
    };
    for (const auto& c : cases) {
        ExpectTree<vlz::EncoderTree>(c.what, c.weights, c.leaves, c.merges, c.root);
        ExpectTree<vlz::DecoderTree>(c.what, c.weights, c.leaves, c.merges, c.root);
    }
}

TEST(CodingTree, AllValuesFillTheTable) {
    vlz::FrequencyTable weights;
    weights.fill(3);
    const auto enc = BuildTree<vlz::EncoderTree>(weights);
    const auto dec = BuildTree<vlz::DecoderTree>(weights);
    EXPECT_EQ(enc.rootIndex, 511);
    EXPECT_EQ(enc.nodeCount, 512);
    EXPECT_EQ(enc.leafCount, 256);
    EXPECT_EQ(dec.rootIndex, 511);
    EXPECT_EQ(dec.nodes[511].weight, 768);
}

// For every table the writer can produce, the reader's tree is the writer's,
// node for node.
TEST(CodingTree, ReaderTreeEqualsWriterTreeForGeneratedTables) {
    std::mt19937 rng(2026);
    for (int round = 0; round < 3000; ++round) {
        const std::string input = GeneratedInput(rng, round);
        const auto weights = WeightsOf(input);
        const auto enc = BuildTree<vlz::EncoderTree>(weights);
        const auto dec = BuildTree<vlz::DecoderTree>(weights);
        ASSERT_EQ(reference::TreeDifference(enc, dec), "") << "round " << round;
    }
}

// A damaged table can weigh up to 65280 in all. Below the root no node can
// pass 32640 (each of the root's children holds at most half), so only the
// root's sum wraps at 16 bits: the shape stays the writer's, the reader's
// root weight is negative, and decoding over such a tree still ends.
TEST(CodingTree, ReaderSumsWrapAtSixteenBitsOnADamagedTable) {
    std::mt19937 rng(8);
    for (int round = 0; round < 50; ++round) {
        vlz::FrequencyTable weights;
        for (auto& w : weights) w = static_cast<std::uint8_t>(round == 0 ? 255 : 200 + rng() % 56);
        int total = 0;
        for (const auto w : weights) total += w;
        const auto dec = BuildTree<vlz::DecoderTree>(weights);
        const auto enc = BuildTree<vlz::EncoderTree>(weights);
        ASSERT_EQ(dec.rootIndex, 511);
        EXPECT_EQ(dec.nodes[511].weight, static_cast<std::int16_t>(total - 65536)) << "round " << round;
        EXPECT_EQ(enc.nodes[511].weight, total);
        for (int i = 1; i < 511; ++i) {
            ASSERT_TRUE(enc.nodes[i].left == dec.nodes[i].left && enc.nodes[i].right == dec.nodes[i].right &&
                        enc.nodes[i].weight == dec.nodes[i].weight)
                << "round " << round << ", node " << i;
        }
        MemorySource source(std::string(64, '\x5A'));
        MemorySink sink;
        EXPECT_EQ(unvlz::DecodePayload(dec, 1000, source, sink), unvlz::DecodeResult::Truncated);
    }
}

// ---------------------------------------------------------------- codes

// The queues or the heap the programs pick nodes with, held to the rule as
// written (the upward scan) node for node: tables a writer makes, tables of
// one or two values, many equal weights (the queues' ties), and damaged
// tables whose sums reach the bar or wrap (the heap's).
TEST(CodingTree, TheQueuesAndTheHeapPickExactlyAsTheScan) {
    std::mt19937 rng(7);
    std::vector<vlz::FrequencyTable> tables;
    for (int t = 0; t < 400; ++t) {
        vlz::FrequencyTable w{};
        const int kind = t % 5;
        for (int v = 0; v < 256; ++v) {
            if (kind == 0) w[v] = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : 1 + rng() % 4);   // many ties
            if (kind == 1) w[v] = static_cast<std::uint8_t>(rng() % 256);                          // anything
            if (kind == 2) w[v] = static_cast<std::uint8_t>(v < 2 + t % 7 ? 1 + rng() % 255 : 0);  // few values
            if (kind == 3) w[v] = 255;                                                             // sums wrap
            if (kind == 4) w[v] = static_cast<std::uint8_t>(rng() % 8 == 0 ? 200 + rng() % 56 : 0);
        }
        tables.push_back(w);
    }
    for (const std::string_view text : {"", "a", "ab", "hello, world", "aaaaaaaaaab"})
        tables.push_back(WeightsOf(text));
    const auto same = [](const auto& a, const auto& b) {
        if (a.nodeCount != b.nodeCount || a.rootIndex != b.rootIndex || a.leafCount != b.leafCount) return false;
        for (int i = 1; i < a.nodeCount; ++i) {
            const auto &x = a.nodes[i], &y = b.nodes[i];
            if (x.symbol != y.symbol || x.weight != y.weight || x.left != y.left || x.right != y.right ||
                x.active != y.active)
                return false;
        }
        return true;
    };
    for (const vlz::FrequencyTable& w : tables) {
        const std::span<const std::uint8_t, 256> weights(w);
        vlz::EncoderTree writerHeap, writerScan;
        vlz::DecoderTree readerHeap, readerScan;
        vlz::BuildCodingTree(weights, writerHeap);
        vlz::BuildCodingTreeByScan(weights, writerScan);
        vlz::BuildCodingTree(weights, readerHeap);
        vlz::BuildCodingTreeByScan(weights, readerScan);
        EXPECT_TRUE(same(writerHeap, writerScan));
        EXPECT_TRUE(same(readerHeap, readerScan));
    }
}

TEST(DeriveCodes, WorkedExamples) {
    struct Case {
        const char* what;
        vlz::FrequencyTable weights;
        std::map<int, std::string> codes;  // every other value: empty
    };
    const std::vector<Case> cases = {
        {"abracadabra", kAbraWeights, {{'a', "1"}, {'c', "011"}, {'d', "010"}, {'b', "001"}, {'r', "000"}}},
        {"aab", kAabWeights, {{'b', "1"}, {'a', "0"}}},
        {"one leaf: the empty code", Table({{'q', 255}}), {}},
        {"no leaf", {}, {}},
        {"abcc", Table({{'a', 64}, {'b', 64}, {'c', 128}}), {{'c', "1"}, {'a', "01"}, {'b', "00"}}},
    };
    for (const auto& c : cases) {
        const auto codes = vlz::DeriveCodeTable(BuildTree<vlz::EncoderTree>(c.weights));
        for (int v = 0; v < 256; ++v) {
            const auto it = c.codes.find(v);
            EXPECT_EQ(codes[v], it == c.codes.end() ? "" : it->second) << c.what << ", value " << v;
        }
    }
}

TEST(DeriveCodes, AllValuesEquallyFrequentGiveEightDigitsEach) {
    vlz::FrequencyTable weights;
    weights.fill(2);
    const auto codes = vlz::DeriveCodeTable(BuildTree<vlz::EncoderTree>(weights));
    std::vector<std::string> sorted(codes.begin(), codes.end());
    std::sort(sorted.begin(), sorted.end());
    for (int v = 0; v < 256; ++v) {
        ASSERT_EQ(sorted[v].size(), 8u) << v;
        EXPECT_EQ(std::stoi(sorted[v], nullptr, 2), v);  // all 256 patterns, each once
    }
}

// The code walk must give every leaf its root-to-leaf path, whatever the
// tree's shape; the reference kit's own walk is the yardstick.
TEST(DeriveCodes, EveryCodeIsThePathToItsLeaf) {
    std::mt19937 rng(99);
    for (int round = 0; round < 2000; ++round) {
        const auto weights = WeightsOf(GeneratedInput(rng, round));
        const auto tree = BuildTree<vlz::EncoderTree>(weights);
        const auto codes = vlz::DeriveCodeTable(tree);
        ASSERT_EQ(codes, reference::TreePaths(tree)) << "round " << round;
        for (const auto& code : codes) ASSERT_LE(code.size(), static_cast<std::size_t>(vlz::kMaxCodeLength));
    }
}

// ---------------------------------------------------------------- packing

TEST(BitPacker, WorkedPayloads) {
    struct Case {
        const char* input;
        const char* payload;  // hex
    };
    const std::vector<Case> cases = {
        {"abracadabra", "89AE44"},  // 23 digits: one zero padding bit
        {"aab", "04"},
        {"abababab", "55"},            // exactly 8 digits: no partial byte
        {"abababa", "2A"},             // 7 digits (b is lighter: "1"), a zero bit above them
        {"ababababa", "AA00"},         // 9 digits: the ninth, a "0", alone in its byte
        {"zzzzzzzzzzzzzzzzzzzz", ""},  // one value: empty codes, empty payload
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Encode(c.input).payload, Hex(c.payload)) << c.input;
}

// Packed in any pieces, by either compiled form of the loop, the payload is
// the same, and it is the digit stream placed bit by bit as the format says.
TEST(BitPacker, PiecesGiveTheSameBytesAsOneGo) {
    std::mt19937 rng(5);
    const std::vector<std::vector<std::size_t>> piecings = {{1},   {2},        {3},    {5, 1, 7}, {4},
                                                            {600}, {601, 599}, {1200}, {65536, 3}};
    for (int round = 0; round < 45; ++round) {
        // Joined shapes, except where one shape alone must stay as it is.
        std::string input = GeneratedInput(rng, round);
        if (round % 9 != 1 && round % 9 != 7) input += GeneratedInput(rng, round + 3);
        const Encoded whole = Encode(input);
        ASSERT_EQ(whole.payload, reference::PackDigitByDigit(input, whole.codes)) << "round " << round;
        {
            const host::CpuFeatureLimit baseline(0);
            ASSERT_EQ(Encode(input).payload, whole.payload) << "baseline loop, round " << round;
            ASSERT_EQ(Encode(input, {}, 0).payload, whole.payload) << "baseline loop by value, round " << round;
        }
        for (const auto& pieces : piecings)
            ASSERT_EQ(Encode(input, pieces).payload, whole.payload) << "round " << round << ", pieces " << pieces[0];
        // Without the pair table, as for a short input: the same bytes.
        ASSERT_EQ(Encode(input, {}, 0).payload, whole.payload) << "value by value, round " << round;
        ASSERT_EQ(Encode(input, {5, 1, 7}, 0).payload, whole.payload) << "value by value, round " << round;
    }
}

// A byte value without a code means the input changed after the survey.
TEST(BitPacker, RefusesAValueThatHasNoCode) {
    const auto weights = WeightsOf("abracadabra");
    const auto book = vlz::MakeCodeBook(vlz::DeriveCodeTable(BuildTree<vlz::EncoderTree>(weights)), weights);
    // The stranger in the four-at-a-time part and in the tail, with the pair
    // table and without.
    for (const std::string input : {"zbra", "abrz", "abracadz", "abracadabrz", "z", "abcaaaaaaaaaaaaaaaaaaaaaaaz"}) {
        for (const std::uint64_t lengthHint : {UINT64_MAX, std::uint64_t{0}}) {
            vlz::BitPacker packer(book, lengthHint);
            std::vector<std::byte> out;
            EXPECT_FALSE(packer.Pack(Bytes(input), out)) << input << " hint " << lengthHint;
        }
    }
    // A one-value input has no digits to pack, but a second value is still seen.
    const auto one = WeightsOf("aaaa");
    const auto oneBook = vlz::MakeCodeBook(vlz::DeriveCodeTable(BuildTree<vlz::EncoderTree>(one)), one);
    for (const std::string input : {"aaaaaaaaz", "z", "zaaaaaaaaaaaaaaaa"}) {
        vlz::BitPacker packer(oneBook);
        std::vector<std::byte> out;
        EXPECT_FALSE(packer.Pack(Bytes(input), out)) << input;
    }
    vlz::BitPacker packer(oneBook);
    std::vector<std::byte> out;
    EXPECT_TRUE(packer.Pack(Bytes("aaaaaaaaaaaaaaaaaaa"), out));
    packer.Finish(out);
    EXPECT_TRUE(out.empty());
}

// ---------------------------------------------------------------- container

TEST(Container, AbracadabraIsByteExact) {
    vlz::ContainerHeader header;
    header.name = vlz::StoredNameField("ABRA.TXT");
    header.uncompressedSize = 11;
    const Encoded e = Encode("abracadabra");
    std::string container = ToString(vlz::SerializeHeader(header));
    container += ToString(std::as_bytes(std::span(e.weights)));
    container += e.payload;

    std::string expected = Hex("766C7A78 CDCC8C3F 414252412E545854 20202020 0000000000002640");
    std::string table(256, '\0');
    table['a'] = 0x74, table['b'] = 0x2F, table['r'] = 0x2F, table['c'] = 0x18, table['d'] = 0x18;
    expected += table + Hex("89AE44");
    ASSERT_EQ(container.size(), 287u);
    EXPECT_EQ(container, expected);
}

TEST(Container, HeaderReadsBackAndNameFieldIsCutOrPadded) {
    struct Case {
        const char* name;
        const char* field;
    };
    for (const Case c : {Case{"ABCDEFGH", "ABCDEFGH    "}, Case{"ABCDEFGH.TXT", "ABCDEFGH.TXT"},
                         Case{"REPORT01.TEXT", "REPORT01.TEX"}, Case{"", "            "}}) {
        const auto field = vlz::StoredNameField(c.name);
        EXPECT_EQ(std::string(field.begin(), field.end()), c.field) << c.name;
    }
    vlz::ContainerHeader header;
    header.name = vlz::StoredNameField("X.TXT");
    header.uncompressedSize = 4294967296.0 * 3 + 5;  // lengths above 4 GiB
    const auto bytes = vlz::SerializeHeader(header);
    const auto back = vlz::ParseHeader(bytes);
    EXPECT_EQ(back.magic, vlz::kMagic);
    EXPECT_EQ(back.mark, 'x');
    EXPECT_EQ(ToString(std::span(bytes).subspan(4, 4)), Hex("CDCC8C3F"));
    EXPECT_EQ(back.name, header.name);
    EXPECT_EQ(back.uncompressedSize, header.uncompressedSize);
}

// The reader's verdict on a header and a length, in its order: no magic is
// no container; a cut table or a size that names no byte count is damage.
TEST(Container, CheckGivesInvalidDamagedOrSoundWithTheSize) {
    using V = vlz::ContainerVerdict;
    struct Case {
        const char* what;
        std::array<char, 3> magic;
        double size;
        std::uint64_t length;
        V verdict;
        std::uint64_t restored;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::array<char, 3> vlz = vlz::kMagic, upper = {'V', 'L', 'Z'};
    const std::vector<Case> cases = {
        {"empty file", vlz, 0.0, 0, V::Invalid, 0},
        {"shorter than the magic", vlz, 0.0, 2, V::Invalid, 0},
        {"another magic", upper, 11.0, 287, V::Invalid, 0},
        {"magic only", vlz, 0.0, 3, V::Damaged, 0},
        {"cut inside the table", vlz, 11.0, 283, V::Damaged, 0},
        {"negative size", vlz, -1.0, 300, V::Damaged, 0},
        {"fractional size", vlz, 2.5, 300, V::Damaged, 0},
        {"not a number", vlz, std::nan(""), 300, V::Damaged, 0},
        {"infinite size", vlz, inf, 300, V::Damaged, 0},
        {"beyond what a double counts exactly", vlz, 9007199254740994.0, 300, V::Damaged, 0},
        {"header and table, nothing to restore", vlz, 0.0, 284, V::Sound, 0},
        {"minus zero is zero", vlz, -0.0, 284, V::Sound, 0},
        {"abracadabra", vlz, 11.0, 287, V::Sound, 11},
        {"the largest exact count", vlz, 9007199254740992.0, 284, V::Sound, 9007199254740992ull},
    };
    for (const auto& c : cases) {
        vlz::ContainerHeader header;
        header.magic = c.magic;
        header.uncompressedSize = c.size;
        const vlz::ContainerCheck check = vlz::CheckContainer(header, c.length);
        EXPECT_EQ(check.verdict, c.verdict) << c.what;
        EXPECT_EQ(check.size, c.restored) << c.what;
    }
}

// ---------------------------------------------------------------- rate

TEST(RateText, RoundsToSingleThenDown) {
    struct Case {
        std::uint64_t input, container;
        const char* text;
    };
    const std::vector<Case> cases = {
        {11, 287, " rate:-2510%"},
        {3, 285, " rate:-9400%"},
        {1000, 284, " rate:71%"},
        {15, 294, " rate:-1860%"},  // exact in single; the double lies just below
        {1, 284, " rate:-28300%"},
        {284, 284, " rate:0%"},
        {568, 284, " rate:50%"},
        {285, 286, " rate:-1%"},  // down, not toward zero
        {0, 284, " rate:0%"},     // the empty input has no rate
        {10000000000ull, 4000000284ull, " rate:59%"},
    };
    for (const auto& c : cases) EXPECT_EQ(vlz::RateText(c.input, c.container), c.text) << c.input << "/" << c.container;
}

// ---------------------------------------------------------------- decoding

TEST(DecodePayload, WorkedExamples) {
    struct Case {
        const char* what;
        vlz::FrequencyTable weights;
        const char* payload;  // hex
        std::uint64_t size;
        std::string output;
    };
    const vlz::FrequencyTable ab = Table({{'a', 5}, {'b', 5}});
    const std::vector<Case> cases = {
        {"abracadabra", kAbraWeights, "89AE44", 11, "abracadabra"},
        {"padding bit is never used", kAbraWeights, "89AEC4", 11, "abracadabra"},
        {"bytes after the last code are ignored", kAbraWeights, "89AE44FFFF", 11, "abracadabra"},
        {"aab", kAabWeights, "04", 3, "aab"},
        // From the lowest bit up: 1 -> left leaf (a), then seven 0 -> right leaf.
        {"0x01 over two equal leaves", ab, "01", 8, "abbbbbbb"},
        {"one leaf needs no payload", Table({{'q', 255}}), "", 5, "qqqqq"},
        {"size 0 decodes nothing", kAbraWeights, "", 0, ""},
        {"size 0 with no tree", {}, "", 0, ""},
    };
    for (const auto& c : cases) {
        const auto d = Decode(c.weights, c.size, Hex(c.payload));
        EXPECT_EQ(d.result, unvlz::DecodeResult::Complete) << c.what;
        EXPECT_EQ(d.output, c.output) << c.what;
    }
}

TEST(DecodePayload, OneLeafReadsNoPayloadAtAll) {
    const auto tree = BuildTree<vlz::DecoderTree>(Table({{'q', 255}}));
    MemorySource source("junk");
    MemorySink sink;
    EXPECT_EQ(unvlz::DecodePayload(tree, 1000000, source, sink), unvlz::DecodeResult::Complete);
    EXPECT_EQ(sink.data, std::string(1000000, 'q'));
    EXPECT_EQ(source.reads, 0);
}

TEST(DecodePayload, RefusesWhatItCannotDecode) {
    struct Case {
        const char* what;
        vlz::FrequencyTable weights;
        const char* payload;
        std::uint64_t size;
        unvlz::DecodeResult result;
    };
    const std::vector<Case> cases = {
        {"cut inside the last byte's codes", kAbraWeights, "89AE", 11, unvlz::DecodeResult::Truncated},
        {"no payload at all", kAabWeights, "", 1, unvlz::DecodeResult::Truncated},
        {"size beyond the payload", kAabWeights, "04", 9, unvlz::DecodeResult::Truncated},
        {"all-zero table with a size", {}, "FF", 3, unvlz::DecodeResult::NoTree},
    };
    for (const auto& c : cases) EXPECT_EQ(Decode(c.weights, c.size, Hex(c.payload)).result, c.result) << c.what;
}

// The reader's half must undo the writer's for every input, however the
// payload arrives.
TEST(RoundTrip, GeneratedInputsThroughTheLibraries) {
    std::mt19937 rng(314159);
    for (int round = 0; round < 4000; ++round) {
        const std::string input = GeneratedInput(rng, round);
        const Encoded e = Encode(input);
        const std::size_t most = round % 3 == 0 ? 1 + rng() % 7 : std::numeric_limits<std::size_t>::max();
        const auto d = Decode(e.weights, input.size(), e.payload, most);
        ASSERT_EQ(d.result, unvlz::DecodeResult::Complete) << "round " << round;
        ASSERT_EQ(d.output, input) << "round " << round << ", " << input.size() << " bytes";
        if (!e.payload.empty()) {
            // Every payload byte carries a needed bit: one byte less is a cut.
            const auto cut = Decode(e.weights, input.size(), e.payload.substr(0, e.payload.size() - 1));
            ASSERT_EQ(cut.result, unvlz::DecodeResult::Truncated) << "round " << round;
        }
    }
}

TEST(RoundTrip, OutputsAroundBlockBoundaries) {
    std::mt19937 rng(11);
    for (const std::size_t size : {599u, 600u, 601u, 1199u, 1200u, 1201u, 262143u, 262144u, 262145u, 600000u}) {
        std::string input(size, '\0');
        for (auto& c : input) c = static_cast<char>("abcdefgh"[rng() % 8]);
        const Encoded e = Encode(input);
        const auto d = Decode(e.weights, size, e.payload);
        ASSERT_EQ(d.result, unvlz::DecodeResult::Complete) << size;
        EXPECT_TRUE(d.output == input) << size;
    }
}

}  // namespace
