#pragma once
// What the fuzz targets share beyond the reference kit (tests/support): a
// check that stops a run when an invariant breaks, and the tree's shape.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "encoder/coding_tree.h"

namespace fuzzing {

// A broken invariant is a finding: say which, and abort so libFuzzer keeps
// the input.
#define FUZZ_CHECK(condition)                                                                        \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            std::fprintf(stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                            \
        }                                                                                            \
    } while (0)

// Every node below the root is reached exactly once, leaves are the nodes
// 1..n in ascending byte order, and merged nodes only point downwards.
template <typename Tree>
void CheckTreeShape(const Tree& tree, const std::uint8_t* weights) {
    int leaves = 0;
    for (int v = 0; v < 256; ++v) leaves += weights[v] != 0;
    FUZZ_CHECK(tree.leafCount == leaves);
    FUZZ_CHECK(tree.rootIndex == (leaves == 0 ? 0 : 2 * leaves - 1));
    int previous = -1;
    for (int i = 1; i <= leaves; ++i) {
        FUZZ_CHECK(tree.nodes[i].IsLeaf());
        FUZZ_CHECK(tree.nodes[i].symbol > previous);
        previous = tree.nodes[i].symbol;
    }
    std::vector<int> reached(static_cast<std::size_t>(tree.rootIndex) + 1, 0);
    for (int i = leaves + 1; i <= tree.rootIndex; ++i) {
        const auto& node = tree.nodes[i];
        FUZZ_CHECK(node.left > 0 && node.left < i && node.right > 0 && node.right < i && node.left != node.right);
        ++reached[node.left];
        ++reached[node.right];
    }
    for (int i = 1; i < tree.rootIndex; ++i) FUZZ_CHECK(reached[i] == 1);
}

}  // namespace fuzzing
