#pragma once
// Decoding one region of a payload held in memory, with no end to watch for:
// the caller has read enough bytes past the region that every code starting
// in it ends inside what was read.
//
// The threaded decoder cuts the payload into stretches and decodes each on
// a helper; these are the pieces it is made of. Every code is decoded
// exactly as the tree says: by the table where the table reaches, by the
// tree where a code is longer.

#include <array>
#include <cstddef>
#include <cstdint>

#include "decoder/decode_table.h"
#include "decoder/split_segment.h"
#include "encoder/coding_tree.h"

namespace unvlz {

// The bytes a region's buffer must hold past its last bit: room for the
// longest code the reader's tree can have (a tree of 256 leaves is at most
// 255 deep), plus the 8-byte loads of the table loops beyond it.
inline constexpr std::size_t kRegionMargin = 64;
static_assert((kRegionMargin - kSegmentReadBytes) * 8 >= 255, "the longest code and a load fit the margin");
static_assert(kRegionMargin >= kSegmentReadBytes, "a segment's loads stay inside the margin");

struct RegionResult {
    std::size_t produced;    // bytes written to `out`
    std::uint64_t position;  // the code boundary where decoding stopped
};

// Decodes whole codes from bit `start` of `in` while the position is below
// `stop` and fewer than `most` bytes are made; so the position afterwards
// is the first code boundary at or past `stop`, or the one after the
// `most`-th byte. Needs `in` readable for stop / 8 + kRegionMargin bytes,
// `out` room for `most` + 16 bytes, `scratch` for kRegionScratch bytes.
inline constexpr std::size_t kRegionScratch = kSegmentBits + kSegmentWriteSlack * kChains;
RegionResult DecodeRegion(const vlz::DecoderTree& tree, const DecodeTable& table, const std::uint8_t* in,
                          std::uint64_t start, std::uint64_t stop, std::size_t most, std::uint8_t* out,
                          std::uint8_t* scratch);

// Where a decoding started blind at bit 0 of a region finds code
// boundaries: marks[i] = 1 + the bytes it made before a code starting at
// bit i, 0 where no code of it starts. A true decoding that reaches one of
// these boundaries goes on exactly as the blind one did from there.
inline constexpr unsigned kMarkWindow = 4096;
struct BlindMarks {
    std::array<std::uint32_t, kMarkWindow> marks;
    std::uint64_t position;  // the first boundary past the window
    std::size_t produced;    // the bytes made up to it
};

// Decodes from bit 0 of `in` code by code through the first kMarkWindow
// bits, noting every boundary. `in` as for DecodeRegion with stop =
// kMarkWindow; `out` room for kMarkWindow bytes.
void NoteBoundaries(const vlz::DecoderTree& tree, const DecodeTable& table, const std::uint8_t* in, BlindMarks& marks,
                    std::uint8_t* out);

// One code at `position`, checked: by the table where it reaches, else by the
// tree bit by bit. `in` readable for position / 8 + kRegionMargin bytes.
std::uint8_t DecodeOne(const vlz::DecoderTree& tree, const DecodeTable& table, const std::uint8_t* in,
                       std::uint64_t& position);

}  // namespace unvlz
