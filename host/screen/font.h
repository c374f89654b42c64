#pragma once
// The CP437 font of the graphics screen: 256 glyphs of 8x16 pixels, one byte
// per pixel row, the leftmost pixel in the top bit. The table is generated at
// build time from the system's console font.

#include <array>
#include <cstdint>

namespace host::screen {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;

using Glyph = std::array<std::uint8_t, kGlyphHeight>;

extern const std::array<Glyph, 256> kFontGlyphs;

inline const Glyph& FontGlyph(unsigned char byte) { return kFontGlyphs[byte]; }

// Whether pixel (x, y) of a glyph is set (x 0..7 from the left, y 0..15).
inline bool GlyphPixel(const Glyph& glyph, int x, int y) { return (glyph[y] >> (7 - x)) & 1; }

}  // namespace host::screen
