#include "encoder/codes.h"

#include <stdexcept>

namespace vlz {
namespace {

// Gives every leaf below `n` its path: `path` so far, then "1" for each step
// to a left child and "0" for each step to a right one.
void WalkToLeaves(const EncoderTree& tree, std::int16_t n, std::string& path, CodeTable& table) {
    const auto& node = tree.nodes[n];
    if (node.IsLeaf()) {
        table[node.symbol] = path;
        return;
    }
    path.push_back('1');
    WalkToLeaves(tree, node.left, path, table);
    path.back() = '0';
    WalkToLeaves(tree, node.right, path, table);
    path.pop_back();
}

}  // namespace

CodeTable DeriveCodeTable(const EncoderTree& tree) {
    CodeTable table;
    std::string path;
    if (tree.rootIndex != 0) WalkToLeaves(tree, tree.rootIndex, path, table);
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
