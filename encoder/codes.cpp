#include "encoder/codes.h"

#include <stdexcept>

namespace vlz {
namespace {

constexpr char kExhausted = 'x';  // the subtree just left has no uncoded leaf
constexpr char kStop = 'y';       // a leaf was coded and this walk is over

bool EndsWith(const std::string& s, char c) { return !s.empty() && s.back() == c; }

void WalkToNextLeaf(EncoderTree& tree, std::int16_t n, std::string& working, CodeTable& table) {
    auto& node = tree.nodes[n];
    if (node.left == 0 && node.right == 0) {
        table[node.symbol] = working;
        working.push_back(kExhausted);
        return;
    }
    if (node.left != 0 && !EndsWith(working, kStop)) {
        working.push_back('1');
        WalkToNextLeaf(tree, node.left, working, table);
        if (EndsWith(working, kExhausted)) {
            node.left = 0;
            if (node.right != 0) working.push_back(kStop);
        }
    }
    if (node.right != 0 && !EndsWith(working, kStop)) {
        working.push_back('0');
        WalkToNextLeaf(tree, node.right, working, table);
        if (EndsWith(working, kExhausted)) {
            node.right = 0;
            if (node.left != 0) working.push_back(kStop);
        }
    }
}

}  // namespace

CodeTable DeriveCodeTable(EncoderTree tree) {
    CodeTable table;
    std::string working;
    for (int walkCount = 0; walkCount != tree.leafCount; ++walkCount) {
        working.clear();
        WalkToNextLeaf(tree, tree.rootIndex, working, table);
    }
    return table;
}

CodeBook MakeCodeBook(const CodeTable& table, const std::array<std::uint8_t, 256>& weights) {
    CodeBook book;
    for (int v = 0; v < 256; ++v) {
        if (weights[v] == 0) continue;
        const std::string& digits = table[v];
        if (digits.size() > static_cast<std::size_t>(kMaxCodeLength))
            throw std::logic_error("code longer than any writer-produced tree allows");
        PackedCode code;
        for (std::size_t i = 0; i < digits.size(); ++i)
            if (digits[i] == '1') code.bits |= std::uint32_t{1} << i;
        code.length = static_cast<std::uint8_t>(digits.size());
        book.codes[v] = code;
        book.present[v] = true;
    }
    return book;
}

}  // namespace vlz
