/*
 * Draws text into the frame's pixel array and moves the cursor. Print sends each byte through
 * DrawCell and then steps one column on. NewLine wraps and scrolls, which keeps the cursor inside
 * the 80 by 30 cells that DrawCell relies on without checking.
 */
#include "host/screen/frame.h"

#include <algorithm>
#include <cstring>

#include "host/screen/font.h"

namespace host::screen {

void Frame::Clear() {
    pixels_.fill(0);
    column_ = 0;
    row_ = 0;
    textColour_ = 15;
    ++changes_;
}

void Frame::DrawCell(int column, int row, unsigned char byte) {
    const Glyph& glyph = FontGlyph(byte);
    const auto colour = static_cast<std::uint8_t>(textColour_);
    // Column 2, row 1 starts at index 1 * 16 * 640 + 2 * 8 = 10256.
    std::uint8_t* cell = pixels_.data() + static_cast<std::size_t>(row) * kGlyphHeight * kScreenWidth +
                         static_cast<std::size_t>(column) * kGlyphWidth;
    for (int y = 0; y < kGlyphHeight; ++y) {
        std::uint8_t* line = cell + static_cast<std::size_t>(y) * kScreenWidth;
        for (int x = 0; x < kGlyphWidth; ++x) line[x] = GlyphPixel(glyph, x, y) ? colour : 0;
    }
    ++changes_;
}

void Frame::NewLine() {
    column_ = 0;
    if (++row_ < kTextRows) return;
    // Scroll one text row: everything moves up 16 pixel rows, the last row clears.
    constexpr std::size_t rowBytes = static_cast<std::size_t>(kGlyphHeight) * kScreenWidth;
    std::memmove(pixels_.data(), pixels_.data() + rowBytes, pixels_.size() - rowBytes);
    std::fill(pixels_.end() - rowBytes, pixels_.end(), std::uint8_t{0});
    row_ = kTextRows - 1;
    ++changes_;
}

void Frame::Print(std::string_view cp437) {
    for (const char c : cp437) {
        DrawCell(column_, row_, static_cast<unsigned char>(c));
        // Wraps at once: 80 characters from column 0 leave the cursor on the next row, so
        // PrintLine then adds an empty one.
        if (++column_ == kTextColumns) NewLine();
    }
}

void Frame::PrintLine(std::string_view cp437) {
    Print(cp437);
    NewLine();
}

}  // namespace host::screen
