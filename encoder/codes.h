#pragma once
// Code derivation: the path from the root to every leaf, "1" for a left step
// and "0" for a right step, and the same codes as bit patterns for packing.

#include <array>
#include <cstdint>
#include <string>

#include "encoder/coding_tree.h"

namespace vlz {

// Index = byte value; the digits of its code, empty for absent values (and
// for the only value of a one-leaf tree).
using CodeTable = std::array<std::string, 256>;

// Derives the codes by one depth-first walk from the root: a leaf's code is
// its path. A tree of no leaf gives no code, a tree of one leaf the empty one.
CodeTable DeriveCodeTable(const EncoderTree& tree);

// A code as the packer uses it: digit i in bit i, so the first digit lands in
// the lowest bit of the stream, as the container wants.
struct PackedCode {
    std::uint32_t bits = 0;
    std::uint8_t length = 0;
};

static_assert(kMaxCodeLength <= 32, "a code must fit PackedCode::bits");

struct CodeBook {
    std::array<PackedCode, 256> codes{};
    std::array<bool, 256> present{};  // the value occurs (it may still have an empty code)
};

// Turns the digit strings into bit patterns. Values with `weights` 0 are absent.
CodeBook MakeCodeBook(const CodeTable& table, const std::array<std::uint8_t, 256>& weights);

}  // namespace vlz
