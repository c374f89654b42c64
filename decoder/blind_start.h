#pragma once
// A decoding started blind, and the place where the true one meets it.
//
// The payload is one bit stream with no restart points, but prefix codes
// resynchronise: a decoding started at an arbitrary bit soon falls onto the
// true code boundaries, and from the first boundary the two share they go on
// alike. So a blind decoding notes where its codes start in its first bits
// (its marks); the true decoding, once it gets there, steps code by code
// until it stands on a mark, and from that mark on the blind decoding's
// output is the true one. Where the two do not meet within the window the
// blind output is of no use, and the caller decodes that span again; the
// result is exact either way, only the speed depends on the meetings.
//
// Two users: the chains inside one split segment (split_segment.h), whose
// window is kSegmentMarkBits, and the stretches decoded by helpers
// (stretch_decoder.h, stitched in threaded_payload.h), whose window is
// kStretchMarkBits.

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoder/bit_reader.h"
#include "decoder/decode_table.h"
#include "decoder/tree_walk.h"
#include "encoder/coding_tree.h"

namespace unvlz {

// How the noting and the stepping take one code: by the table where it
// reaches. A longer code either ends the steps there (inside a split
// segment, whose caller walks it with its checked reader) or is walked by
// the tree (across stretches, whose margin holds the longest code).
template <typename Table>
class CodeStepsOf {
public:
    static CodeStepsOf StopAtLongCodes(const Table& table) { return CodeStepsOf(table, nullptr); }
    static CodeStepsOf WalkLongCodes(const Table& table, const vlz::DecoderTree& tree) {
        return CodeStepsOf(table, &tree);
    }

    // The code at `bitPos` of `in` into `out`, moving `bitPos` past it.
    // False, and nothing moved, at a long code that stops the steps. `in`
    // is readable for a load at `bitPos`, and (walking) for the longest code.
    bool Take(const std::uint8_t* in, std::uint64_t& bitPos, std::uint8_t& out) const {
        const std::uint16_t e = SingleAt(table_, in, bitPos);
        if (SingleLength(e) != 0) {
            bitPos += SingleLength(e);
            out = SingleSymbol(e);
            return true;
        }
        if (tree_ == nullptr) return false;
        out = tree_->nodes[WalkTree(*tree_, [&] { return BitAt(in, bitPos); })].symbol;
        return true;
    }

    // The codes of one lookup at `bitPos` by the table, up to three: their
    // bytes stored at `out` as one word (kEntryBytes, whatever the count),
    // where the second and third start, in bits past `bitPos`, in `inner`
    // (bits 0..3 and 4..7); moves `bitPos` past them and gives how many. 0,
    // and nothing moved, at a long code.
    static constexpr std::size_t kEntryBytes = sizeof(std::uint32_t);
    unsigned TakeEntry(const std::uint8_t* in, std::uint64_t& bitPos, std::uint8_t* out, unsigned& inner) const {
        const std::uint32_t i = LoadBits(in, bitPos) & Table::kMask;
        const std::uint32_t e = table_.multi[i];
        std::memcpy(out, &e, kEntryBytes);
        inner = table_.inner[i];
        bitPos += EntryLength(e);
        return EntryCount(e);
    }

private:
    CodeStepsOf(const Table& table, const vlz::DecoderTree* tree) : table_(table), tree_(tree) {}
    const Table& table_;
    const vlz::DecoderTree* tree_;  // nullptr: long codes stop the steps
};
using CodeSteps = CodeStepsOf<DecodeTable>;

// A blind decoding's first codes: where each of them starts, noted while it
// starts inside the window. starts[i] is where its i-th code starts, in bits
// past `begin`; they increase, so the bytes it made before a mark are the
// mark's place among them. A lookup notes all the codes of its entry, so the
// last one may note up to two past the window, which nothing looks at.
template <unsigned WindowBits>
struct BlindStart {
    static_assert(WindowBits + 16 <= 65536, "a start fits 16 bits");
    // At most a code per bit inside the window, then the last entry's three
    // stores of starts.
    std::array<std::uint16_t, WindowBits + 2> starts;
    std::uint32_t marks = 0;   // how many starts were noted
    std::uint64_t begin = 0;   // the bit it started at
    std::uint64_t bitPos = 0;  // where its noted codes end: a boundary past the window, or a long code
    std::size_t produced = 0;  // the bytes it made up to `bitPos`
    bool stopped = false;      // a long code stopped it inside the window

    // Sets out from bit `from`, nothing noted yet.
    void Begin(std::uint64_t from) {
        begin = from;
        bitPos = from;
        marks = 0;
        produced = 0;
        stopped = false;
    }

    // Decodes the next lookup's codes into `out` from `produced` on and
    // notes where they start, while inside the window; false once it has
    // left the window or stopped at a long code (whose start is noted too,
    // with nothing made after it). `out` has room for WindowBits bytes and a
    // word more (a code is at least one bit); `in` is readable as Take needs
    // up to the window's end.
    template <typename Steps>
    bool NoteOne(const Steps& steps, const std::uint8_t* in, std::uint8_t* out) {
        if (stopped || bitPos - begin >= WindowBits) return false;
        const auto at = static_cast<std::uint16_t>(bitPos - begin);
        unsigned inner = 0;
        const unsigned count = steps.TakeEntry(in, bitPos, out + produced, inner);
        if (count != 0) {
            starts[marks] = at;
            starts[marks + 1] = static_cast<std::uint16_t>(at + (inner & 15));
            starts[marks + 2] = static_cast<std::uint16_t>(at + (inner >> 4));
            marks += count;
            produced += count;
            return true;
        }
        // A code longer than the table: walked, or the end of the noting.
        starts[marks++] = at;
        if (!steps.Take(in, bitPos, out[produced])) {
            stopped = true;
            return false;
        }
        ++produced;
        return true;
    }

    // Decodes from bit `from` lookup by lookup, noting every boundary inside
    // the window.
    template <typename Steps>
    void Note(const Steps& steps, const std::uint8_t* in, std::uint64_t from, std::uint8_t* out) {
        Begin(from);
        while (NoteOne(steps, in, out)) {
        }
    }

    // Steps the true decoding, standing at a code boundary `at`, code by
    // code into `out` until it stands on a mark. True when it does; false
    // when it left the window or stopped at a long code first. `at` may lie
    // before the window; `out` has room for a byte per bit stepped.
    template <typename Steps>
    bool StepToMark(const Steps& steps, const std::uint8_t* in, std::uint64_t& at, std::uint8_t*& out) const {
        std::uint32_t next = 0;  // the first mark not behind `at`
        while (at < begin + WindowBits) {
            if (at >= begin) {
                while (next < marks && starts[next] < at - begin) ++next;
                if (next < marks && starts[next] == at - begin) return true;
            }
            if (!steps.Take(in, at, *out)) return false;
            ++out;
        }
        return false;
    }

    // The bytes the blind decoding made before the mark at bit `at`.
    std::size_t MadeBefore(std::uint64_t at) const {
        const auto* mark = std::lower_bound(starts.data(), starts.data() + marks, at - begin);
        assert(mark != starts.data() + marks && *mark == at - begin);
        return static_cast<std::size_t>(mark - starts.data());
    }
};

}  // namespace unvlz
