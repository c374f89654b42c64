#pragma once
// The coding-tree construction rule: the contract between writer and reader.
// Both programs must build the same tree from the same 256 weights, node for
// node, or the codes differ. The rule:
//
//  * Leaves first: one per non-zero weight, in ascending byte order, at
//    indices 1..n (index 0 means "no node").
//  * While more than one node is active: pick the lightest active node, then
//    the lightest of the rest; the first pick becomes the left child (code
//    digit "1"), the second the right child ("0"); the new node goes into the
//    next free slot. "Lightest" is a strict less-than over an upward scan that
//    starts with 32767 as the bar (kPickBar), so equal weights go to the lowest index:
//    the lower byte value, a leaf before a merged node, older before newer.
//
// The writer keeps weights as doubles; the reader keeps them as 16-bit
// integers whose sums wrap and compare signed. Weights from any table the
// writer produces add up to at most kMaxWeightSum, where both agree exactly;
// only a damaged table can make them differ, and then the reader's arithmetic
// holds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vlz {

// The most the 256 weights of a writer-made table add up to. Each weight is
// count x 254 / length + 1, rounded: the counts' shares add up to 254, and
// each of at most 256 values adds its 1 and at most a half from rounding.
inline constexpr int kMaxWeightSum = 254 + 256 + 256 / 2;
static_assert(kMaxWeightSum == 638);

// The longest code a tree over such a table can have. The root of a tree
// whose leaves weigh at least 1 and whose deepest leaf lies at depth d weighs
// at least Fibonacci(d + 2); the weights add up to less than Fibonacci(16),
// so d <= 13. Longer codes come only from damaged tables.
inline constexpr int kMaxCodeLength = 13;

constexpr int Fibonacci(int n) { return n < 2 ? n : Fibonacci(n - 1) + Fibonacci(n - 2); }
static_assert(Fibonacci(kMaxCodeLength + 3) > kMaxWeightSum, "no writer-made tree is deeper than kMaxCodeLength");
static_assert(Fibonacci(kMaxCodeLength + 2) <= kMaxWeightSum, "kMaxCodeLength is the tightest such bound");

template <typename Weight>
struct TreeNode {
    std::uint8_t symbol = 0;
    Weight weight = 0;
    std::int16_t left = 0;   // reached by a "1" digit; 0 = none
    std::int16_t right = 0;  // reached by a "0" digit; 0 = none
    bool active = false;

    bool IsLeaf() const { return left == 0 && right == 0; }
};

// Slots 1..Slots hold nodes; slot 0 is never used. 256 leaves and 255 merged
// nodes need 511 slots.
template <typename Weight, std::size_t Slots>
struct CodingTree {
    static_assert(Slots >= 511, "a full alphabet needs 511 nodes");
    std::array<TreeNode<Weight>, Slots + 1> nodes{};
    std::int16_t nodeCount = 1;  // the next free slot
    std::int16_t rootIndex = 0;  // 0: no leaf at all
    int leafCount = 0;
};

// The bar an upward scan for the lightest node starts with: no weight at
// or above it is taken while a lighter one is active.
inline constexpr std::int16_t kPickBar = 32767;

// The node weight arithmetic of each program.
inline double AddWeights(double a, double b) { return a + b; }
inline std::int16_t AddWeights(std::int16_t a, std::int16_t b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a) + static_cast<std::uint16_t>(b));
}

// The active node of least weight, lowest index among equals; 0 when none.
template <typename Weight, std::size_t Slots>
std::int16_t FindLightestActiveNode(const CodingTree<Weight, Slots>& tree) {
    std::int16_t first = 0;
    for (std::int16_t i = 1; i < tree.nodeCount; ++i) {
        if (tree.nodes[i].active) {
            first = i;
            break;
        }
    }
    if (first == 0) return 0;
    std::int16_t best = first;
    Weight least = kPickBar;
    for (std::int16_t i = first; i < tree.nodeCount; ++i) {
        const auto& node = tree.nodes[i];
        if (node.active && node.weight < least) {
            best = i;
            least = node.weight;
        }
    }
    return best;
}

// The order in which the scan above picks nodes, as a key: the weight, with
// every weight from the bar up alike (the scan takes none of them while a
// lighter one is active, and the lowest index among them otherwise), then
// the index. The smallest key is the node the scan picks.
template <typename Weight>
struct PickKey {
    Weight weight;
    std::int16_t index;

    static PickKey Of(Weight w, std::int16_t i) { return {w < Weight(kPickBar) ? w : Weight(kPickBar), i}; }
    bool Before(const PickKey& other) const {
        return weight < other.weight || (weight == other.weight && index < other.index);
    }
};

// The active nodes as a binary heap of their keys, smallest first: each pick
// costs a logarithm of the active count where the scan costs all the nodes,
// which for a full alphabet is 500 times fewer steps, and the picks are the
// scan's exactly (the tests hold the two side by side).
template <typename Weight>
class ActiveNodes {
public:
    void Push(PickKey<Weight> key) {
        std::size_t at = size_++;
        while (at > 0) {
            const std::size_t parent = (at - 1) / 2;
            if (!key.Before(heap_[parent])) break;
            heap_[at] = heap_[parent];
            at = parent;
        }
        heap_[at] = key;
    }
    std::int16_t PopLightest() {
        const std::int16_t lightest = heap_[0].index;
        const PickKey<Weight> last = heap_[--size_];
        std::size_t at = 0;
        for (;;) {
            std::size_t child = 2 * at + 1;
            if (child >= size_) break;
            if (child + 1 < size_ && heap_[child + 1].Before(heap_[child])) ++child;
            if (!heap_[child].Before(last)) break;
            heap_[at] = heap_[child];
            at = child;
        }
        heap_[at] = last;
        return lightest;
    }

private:
    // At most 256 leaves are active at once; a merge takes two and adds one.
    std::array<PickKey<Weight>, 256> heap_{};
    std::size_t size_ = 0;
};

// Leaves first: one active leaf per non-zero weight, in ascending byte
// order, at indices 1..n; `placed` hears of each leaf's index.
template <typename Weight, std::size_t Slots, typename Placed>
void PlaceLeaves(std::span<const std::uint8_t, 256> weights, CodingTree<Weight, Slots>& tree, Placed placed) {
    for (int v = 0; v < 256; ++v) {
        if (weights[v] == 0) continue;
        const std::int16_t index = tree.nodeCount++;
        auto& leaf = tree.nodes[index];
        leaf.symbol = static_cast<std::uint8_t>(v);
        leaf.weight = static_cast<Weight>(weights[v]);
        leaf.active = true;
        ++tree.leafCount;
        placed(index);
    }
}

// The node merging the two picks `a` (left) and `b` (right), active, in the
// next free slot; gives its index.
template <typename Weight, std::size_t Slots>
std::int16_t MergePicks(CodingTree<Weight, Slots>& tree, std::int16_t a, std::int16_t b) {
    const std::int16_t index = tree.nodeCount++;
    auto& merged = tree.nodes[index];
    merged.active = true;
    merged.left = a;
    merged.right = b;
    merged.weight = AddWeights(tree.nodes[a].weight, tree.nodes[b].weight);
    return index;
}

// The same picks where the weights add up to less than the bar, as every
// writer-made table does (kMaxWeightSum): then no sum wraps or reaches the
// bar, and each merged node weighs at least as much as the one before it. So
// the lightest active node is the first of two queues: the leaves in order of
// weight (a counting sort, equal weights in index order), and the merged
// nodes in the order they were made; where the two fronts weigh the same,
// the leaf's index is the lower. A pick costs a comparison, where the heap's
// costs a logarithm of the active count: a sixth of a small file's decoding
// time went to building its tree by the heap.
template <typename Weight, std::size_t Slots>
void BuildCodingTreeByQueues(std::span<const std::uint8_t, 256> weights, CodingTree<Weight, Slots>& tree) {
    std::array<std::uint16_t, 257> firstOfWeight{};
    PlaceLeaves(weights, tree, [&](std::int16_t index) { ++firstOfWeight[weights[tree.nodes[index].symbol] + 1]; });
    for (int w = 1; w <= 256; ++w) firstOfWeight[w] += firstOfWeight[w - 1];
    std::array<std::int16_t, 256> leaves;
    for (std::int16_t i = 1; i < tree.nodeCount; ++i) leaves[firstOfWeight[weights[tree.nodes[i].symbol]]++] = i;
    std::array<std::int16_t, 256> merged;
    int nextLeaf = 0, nextMerged = 0, mergedCount = 0;
    const int leafCount = tree.leafCount;
    const auto pickLightest = [&]() -> std::int16_t {
        const bool leaf =
            nextLeaf < leafCount && (nextMerged == mergedCount ||
                                     !(tree.nodes[merged[nextMerged]].weight < tree.nodes[leaves[nextLeaf]].weight));
        const std::int16_t picked = leaf ? leaves[nextLeaf++] : merged[nextMerged++];
        tree.nodes[picked].active = false;
        return picked;
    };
    for (int activeCount = leafCount; activeCount > 1; --activeCount) {
        const std::int16_t a = pickLightest();
        const std::int16_t b = pickLightest();
        merged[mergedCount++] = MergePicks(tree, a, b);
    }
    tree.rootIndex = static_cast<std::int16_t>(tree.nodeCount - 1);
}

// Builds the tree over the 256 weights (index = byte value, 0 = absent).
template <typename Weight, std::size_t Slots>
void BuildCodingTree(std::span<const std::uint8_t, 256> weights, CodingTree<Weight, Slots>& tree) {
    tree = CodingTree<Weight, Slots>{};
    int sum = 0;
    for (const std::uint8_t w : weights) sum += w;
    if (sum < kPickBar) {
        BuildCodingTreeByQueues(weights, tree);
        return;
    }
    ActiveNodes<Weight> active;
    PlaceLeaves(weights, tree,
                [&](std::int16_t index) { active.Push(PickKey<Weight>::Of(tree.nodes[index].weight, index)); });
    int activeCount = tree.leafCount;
    while (activeCount > 1) {
        const std::int16_t a = active.PopLightest();
        tree.nodes[a].active = false;
        const std::int16_t b = active.PopLightest();
        tree.nodes[b].active = false;
        const std::int16_t index = MergePicks(tree, a, b);
        active.Push(PickKey<Weight>::Of(tree.nodes[index].weight, index));
        --activeCount;
    }
    tree.rootIndex = static_cast<std::int16_t>(tree.nodeCount - 1);
}

// The rule as written above, pick by pick with FindLightestActiveNode: the
// reference the queues and the heap are held to.
template <typename Weight, std::size_t Slots>
void BuildCodingTreeByScan(std::span<const std::uint8_t, 256> weights, CodingTree<Weight, Slots>& tree) {
    tree = CodingTree<Weight, Slots>{};
    int activeCount = 0;
    for (int v = 0; v < 256; ++v) {
        if (weights[v] == 0) continue;
        auto& leaf = tree.nodes[tree.nodeCount++];
        leaf.symbol = static_cast<std::uint8_t>(v);
        leaf.weight = static_cast<Weight>(weights[v]);
        leaf.active = true;
        ++activeCount;
        ++tree.leafCount;
    }
    while (activeCount > 1) {
        const std::int16_t a = FindLightestActiveNode(tree);
        tree.nodes[a].active = false;
        const std::int16_t b = FindLightestActiveNode(tree);
        tree.nodes[b].active = false;
        auto& merged = tree.nodes[tree.nodeCount++];
        merged.active = true;
        merged.left = a;
        merged.right = b;
        merged.weight = AddWeights(tree.nodes[a].weight, tree.nodes[b].weight);
        --activeCount;
    }
    tree.rootIndex = static_cast<std::int16_t>(tree.nodeCount - 1);
}

// The writer's tree: double weights in 512 slots; the reader's: 16-bit
// weights in 511 slots.
using EncoderTree = CodingTree<double, 512>;
using DecoderTree = CodingTree<std::int16_t, 511>;

}  // namespace vlz
