#include "host/screen/cell_match.h"

#include <array>
#include <bit>

#include "host/screen/font.h"
#include "host/screen/palette.h"

namespace host::screen {
namespace {

// A cell's 128 pixels as bits: row y, column x at bit 8y + (7 - x) of the
// whole, split into two 64-bit halves (rows 0..7 and 8..15).
struct Mask {
    std::uint64_t top = 0, bottom = 0;
    int Differences(const Mask& other) const {
        return std::popcount(top ^ other.top) + std::popcount(bottom ^ other.bottom);
    }
    Mask Inverse() const { return {~top, ~bottom}; }
};

Mask GlyphMask(const Glyph& glyph) {
    Mask m;
    for (int y = 0; y < 8; ++y) m.top |= static_cast<std::uint64_t>(glyph[y]) << (8 * (7 - y));
    for (int y = 0; y < 8; ++y) m.bottom |= static_cast<std::uint64_t>(glyph[8 + y]) << (8 * (7 - y));
    return m;
}

// Glyphs in the order they are tried; on equal pictures the earlier wins, so
// plain ASCII is preferred to its look-alikes, and the two blank glyphs 0x00
// and 0xFF are never used (0x20 draws the same).
struct Candidates {
    std::array<unsigned char, 254> order{};
    std::array<Mask, 254> masks{};
    Candidates() {
        std::size_t n = 0;
        for (int b = 0x20; b < 0x7F; ++b) order[n++] = static_cast<unsigned char>(b);
        for (int b = 0x80; b < 0xFF; ++b) order[n++] = static_cast<unsigned char>(b);
        for (int b = 0x01; b < 0x20; ++b) order[n++] = static_cast<unsigned char>(b);
        order[n++] = 0x7F;
        for (std::size_t i = 0; i < order.size(); ++i) masks[i] = GlyphMask(FontGlyph(order[i]));
    }
};

const Candidates& TheCandidates() {
    static const Candidates candidates;
    return candidates;
}

}  // namespace

CellLook MatchCell(const Frame& frame, int column, int row) {
    const int x0 = column * kGlyphWidth, y0 = row * kGlyphHeight;

    // The two most frequent colours stand for the cell; any third colour
    // counts as whichever of the two is nearer.
    std::array<int, 16> count{};
    for (int y = 0; y < kGlyphHeight; ++y)
        for (int x = 0; x < kGlyphWidth; ++x) ++count[frame.ReadPixel(x0 + x, y0 + y) & 15];
    int first = 0;
    for (int c = 1; c < 16; ++c)
        if (count[c] > count[first]) first = c;
    int second = -1;
    for (int c = 0; c < 16; ++c)
        if (c != first && count[c] > 0 && (second < 0 || count[c] > count[second])) second = c;
    // One colour alone: a blank on black, else the full block in that colour,
    // so the background stays black as on the screen.
    if (second < 0) return first == 0 ? CellLook{0x20, 0, 0, 0} : CellLook{0xDB, first, 0, 0};

    // Black is the screen's background: when it is one of the two, try it as
    // the background first, so plain text keeps its colour on black.
    int back = first, fore = second;
    if (fore == 0) std::swap(back, fore);

    Mask foreMask;
    for (int y = 0; y < kGlyphHeight; ++y) {
        for (int x = 0; x < kGlyphWidth; ++x) {
            const int c = frame.ReadPixel(x0 + x, y0 + y);
            const bool isFore = c == fore || (c != back && ColourDistance(c, fore) < ColourDistance(c, back));
            if (!isFore) continue;
            const int bit = 8 * (7 - (y & 7)) + (7 - x);
            (y < 8 ? foreMask.top : foreMask.bottom) |= std::uint64_t{1} << bit;
        }
    }
    const Mask backMask = foreMask.Inverse();

    const Candidates& candidates = TheCandidates();
    // The colours as they are first; swapped only when that looks strictly
    // nearer, so an inverse glyph (such as 0x08, the inverse of 0x07) keeps
    // its own colours instead of showing as its twin on swapped colours.
    CellLook best{0x20, fore, back, 129};
    for (std::size_t i = 0; i < candidates.order.size() && best.mismatches > 0; ++i) {
        const int straight = candidates.masks[i].Differences(foreMask);
        if (straight < best.mismatches) best = {candidates.order[i], fore, back, straight};
    }
    for (std::size_t i = 0; i < candidates.order.size() && best.mismatches > 0; ++i) {
        const int swapped = candidates.masks[i].Differences(backMask);
        if (swapped < best.mismatches) best = {candidates.order[i], back, fore, swapped};
    }
    return best;
}

}  // namespace host::screen
