/*
 * Restates the coding rules in slow, direct form so that other code can be compared with it: one
 * part follows tree nodes bit by bit to decode, another collects leaf paths and packs codes digit
 * by digit. Both take the lowest bit first and 1 as left, so they must change together. The rest
 * serves bytes from memory and compares trees, command lines and file names.
 */
#include "tests/support/reference.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "host/command_tail.h"
#include "host/text.h"

namespace reference {

std::string Hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (hex[i] == ' ') {
            // The loop then adds two, so a blank moves on by one: in "89AE 44" the blank at 4
            // leads to 5, where "44" is read. At 0 the unsigned index wraps and still lands on 1.
            --i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

int TreeWalk::Next() {
    std::int16_t n = tree_.rootIndex;
    while (!tree_.nodes[n].IsLeaf()) {
        // Checked only when another bit is needed, so a code that ends on the payload's last bit
        // still gives its symbol.
        if (bit_ == payload_.size() * 8) return -1;
        const int b = (static_cast<unsigned char>(payload_[bit_ >> 3]) >> (bit_ & 7)) & 1;
        ++bit_;
        n = b ? tree_.nodes[n].left : tree_.nodes[n].right;
    }
    return tree_.nodes[n].symbol;
}

Walked WalkPayload(const vlz::DecoderTree& tree, std::uint64_t size, std::string_view payload) {
    Walked walked;
    TreeWalk walk(tree, payload);
    while (walked.output.size() < size) {
        const int symbol = walk.Next();
        if (symbol < 0) {
            walked.truncated = true;
            break;
        }
        walked.output.push_back(static_cast<char>(symbol));
    }
    return walked;
}

template <typename Tree>
vlz::CodeTable TreePaths(const Tree& tree) {
    vlz::CodeTable paths;
    std::function<void(int, const std::string&)> walk = [&](int n, const std::string& path) {
        const auto& node = tree.nodes[n];
        if (node.IsLeaf()) {
            paths[node.symbol] = path;
            return;
        }
        walk(node.left, path + "1");
        walk(node.right, path + "0");
    };
    // Root index 0 counts as no tree and leaves each path empty. A root that is itself a leaf gets
    // an empty path too.
    if (tree.rootIndex != 0) walk(tree.rootIndex, "");
    return paths;
}

// The template's body is visible only here, so a further tree type needs its own line or its
// callers will not link.
template vlz::CodeTable TreePaths(const vlz::EncoderTree&);
template vlz::CodeTable TreePaths(const vlz::DecoderTree&);

std::string PackDigitByDigit(std::string_view input, const vlz::CodeTable& codes) {
    std::string out;
    unsigned bit = 0;
    for (const char c : input) {
        for (const char digit : codes[static_cast<unsigned char>(c)]) {
            // A byte is added only when its first digit arrives, so out.back() exists and empty
            // codes add nothing. Codes "1" and "01" give digits 1, 0, 1 and the byte 5.
            if (bit == 0) out.push_back('\0');
            if (digit == '1') out.back() = static_cast<char>(out.back() | (1 << bit));
            bit = (bit + 1) % 8;
        }
    }
    return out;
}

std::string TreeDifference(const vlz::EncoderTree& writer, const vlz::DecoderTree& reader) {
    if (writer.nodeCount != reader.nodeCount || writer.rootIndex != reader.rootIndex)
        return "node count or root differs";
    for (int i = 1; i < writer.nodeCount; ++i) {
        const auto& w = writer.nodes[i];
        const auto& r = reader.nodes[i];
        if (w.symbol != r.symbol || w.left != r.left || w.right != r.right || w.weight != static_cast<double>(r.weight))
            return "node " + std::to_string(i) + " differs";
    }
    return "";
}

std::size_t MemorySource::Read(std::span<std::byte> buffer) {
    ++reads;
    // The constructor keeps piece_ at 1 or more, so a nonempty buffer gets 0 only once the bytes
    // are used up.
    const std::size_t n = std::min({buffer.size(), bytes_.size() - at_, piece_});
    std::memcpy(buffer.data(), bytes_.data() + at_, n);
    at_ += n;
    return n;
}

void MemorySink::Write(std::span<const std::byte> bytes) {
    data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string TypedCommandTail(int argc, const char* const* argv) {
    std::string joined;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) joined.push_back(' ');
        joined += argv[i];
    }
    return host::TypedCommandTailOf(joined);
}

std::string CommandTail(int argc, const char* const* argv) { return host::UpperCase(TypedCommandTail(argc, argv)); }

bool SameDosFile(const host::DosName& a, const host::DosName& b) {
    return host::EqualIgnoringCase(a.base, b.base) && host::EqualIgnoringCase(a.extension, b.extension);
}

}  // namespace reference
