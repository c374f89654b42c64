#pragma once
// The reference kit of the unit tests and the fuzz targets: the format's rules
// at their plainest, to hold the fast code against, and memory stand-ins for
// the decoder's source and sink. Nothing here is fast or clever on purpose;
// none of it depends on a test framework, so the fuzz targets link it too.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "decoder/payload_decoder.h"
#include "encoder/codes.h"
#include "encoder/coding_tree.h"
#include "host/dos_name.h"

namespace reference {

// Bytes written as hex digits, blanks between them ignored: "89AE 44".
std::string Hex(std::string_view hex);

// The decoding rule bit by bit: lowest bit of each payload byte first, a 1 bit
// to the left child, a 0 bit to the right, until a leaf.
class TreeWalk {
public:
    TreeWalk(const vlz::DecoderTree& tree, std::string_view payload) : tree_(tree), payload_(payload) {}

    // The next restored byte, or -1 when the payload ends inside a code.
    int Next();

private:
    const vlz::DecoderTree& tree_;
    std::string_view payload_;
    std::size_t bit_ = 0;
};

struct Walked {
    std::string output;
    bool truncated = false;  // the payload ended before `size` bytes
};

// Up to `size` bytes by the tree walk.
Walked WalkPayload(const vlz::DecoderTree& tree, std::uint64_t size, std::string_view payload);

// Every leaf's root-to-leaf path by a plain depth-first walk, "1" for a left
// step: what the codes must be. Empty strings for absent values.
template <typename Tree>
vlz::CodeTable TreePaths(const Tree& tree);

// The payload as the format defines it, digit by digit: digit 8j+k of the
// stream of `input`'s codes is bit k of byte j, zero bits after the last.
std::string PackDigitByDigit(std::string_view input, const vlz::CodeTable& codes);

// Where the reader's tree differs from the writer's (node count, root, and
// each node's symbol, children and weight), or empty when they are the same
// node for node.
std::string TreeDifference(const vlz::EncoderTree& writer, const vlz::DecoderTree& reader);

// The PC's command tail of a whole command line: the arguments joined by
// single blanks, then read as host::CommandTailOf (TypedCommandTailOf) reads
// one argument.
std::string CommandTail(int argc, const char* const* argv);
std::string TypedCommandTail(int argc, const char* const* argv);

// Whether two 8.3 names name the same PC file: letter case does not matter.
bool SameDosFile(const host::DosName& a, const host::DosName& b);

// A payload held in memory, handed out at most `piece` bytes per read.
class MemorySource : public unvlz::ByteSource {
public:
    explicit MemorySource(std::string bytes, std::size_t piece = std::numeric_limits<std::size_t>::max())
        : bytes_(std::move(bytes)), piece_(piece == 0 ? 1 : piece) {}
    std::size_t Read(std::span<std::byte> buffer) override;
    int reads = 0;

private:
    std::string bytes_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

// Collects what the decoder writes.
class MemorySink : public unvlz::ByteSink {
public:
    void Write(std::span<const std::byte> bytes) override;
    std::string data;
};

}  // namespace reference
