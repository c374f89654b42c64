#pragma once
// The 640 x 480, 16-colour graphics screen as a frame of colour indices. The
// frame is the truth of what the screen shows; presenters only copy it out.
// Text goes into 8 x 16 cells, 80 columns by 30 rows, at a text cursor.

#include <array>
#include <cstdint>
#include <string_view>

namespace host::screen {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 30;

class Frame {
public:
    Frame() { Clear(); }

    // Colour 0 everywhere, the cursor at the top left, text colour 15.
    void Clear();

    // The colour index at (x, y), or -1 off the screen.
    int ReadPixel(int x, int y) const {
        if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return -1;
        return pixels_[static_cast<std::size_t>(y) * kScreenWidth + x];
    }
    // Sets (x, y) to the colour index (only its low four bits, as the adapter
    // has four planes); points off the screen are clipped.
    void SetPixel(int x, int y, int colour) {
        if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return;
        pixels_[static_cast<std::size_t>(y) * kScreenWidth + x] = static_cast<std::uint8_t>(colour & 15);
        ++changes_;
    }

    // Foreground colour of following text; the cell background is colour 0.
    void SetTextColour(int colour) { textColour_ = colour & 15; }
    int TextColour() const { return textColour_; }

    // CP437 text at the cursor; wraps at the right edge, scrolls at the bottom.
    void Print(std::string_view cp437);
    void PrintLine(std::string_view cp437);  // with a line end

    int CursorColumn() const { return column_; }
    int CursorRow() const { return row_; }

    // Row-major colour indices, kScreenWidth per row.
    const std::uint8_t* Pixels() const { return pixels_.data(); }

    // Grows with every change; presenters compare it to skip unchanged frames.
    std::uint64_t Changes() const { return changes_; }

private:
    void DrawCell(int column, int row, unsigned char byte);
    void NewLine();

    std::array<std::uint8_t, kScreenWidth * kScreenHeight> pixels_{};
    int column_ = 0;
    int row_ = 0;
    int textColour_ = 15;
    std::uint64_t changes_ = 0;
};

}  // namespace host::screen
