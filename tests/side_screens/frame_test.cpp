// The graphics screen's frame: the glyphs come from the console font, and
// the about text lands in it pixel for pixel, red on black.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "encoder/about_screen.h"
#include "host/screen/cell_match.h"
#include "host/screen/font.h"
#include "host/screen/frame.h"
#include "host/screen/terminal_presenter.h"

using namespace host::screen;

namespace {

std::vector<unsigned char> ReadFontFile() {
    std::vector<unsigned char> bytes;
    FILE* in = popen("gzip -dc -- '" VLUMO_CONSOLE_FONT "'", "r");
    EXPECT_TRUE(in != nullptr);
    if (!in) return bytes;
    unsigned char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    pclose(in);
    return bytes;
}

}  // namespace

// The installed font is a PSF1 font in CP437 order: glyph b sits at byte
// 4 + 16 b. The generated table must hold exactly those bytes.
TEST(Font, GeneratedTableIsTheConsoleFont) {
    const std::vector<unsigned char> file = ReadFontFile();
    ASSERT_GE(file.size(), 4u + 256u * 16u);
    ASSERT_EQ(file[0], 0x36);
    ASSERT_EQ(file[1], 0x04);
    ASSERT_EQ(file[3], 16);
    for (int b = 0; b < 256; ++b)
        for (int row = 0; row < 16; ++row)
            ASSERT_EQ(FontGlyph(static_cast<unsigned char>(b))[row], file[4 + 16 * b + row])
                << "byte " << b << " row " << row;
}

TEST(Frame, AboutTextIsRedGlyphsOnBlack) {
    Frame frame;
    frame.SetPixel(639, 479, 9);  // leftovers vanish when the text is written
    vlz::WriteAboutText(frame);

    int lit = 0;
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            const int row = y / 16, column = x / 8;
            int expected = 0;
            if (row < 27 && column < static_cast<int>(vlz::kAboutLines[row].size())) {
                const auto byte = static_cast<unsigned char>(vlz::kAboutLines[row][column]);
                expected = GlyphPixel(FontGlyph(byte), x % 8, y % 16) ? 4 : 0;
            }
            ASSERT_EQ(frame.ReadPixel(x, y), expected) << "pixel " << x << "," << y;
            lit += expected != 0;
        }
    }
    // The comparison above means nothing with an empty font.
    EXPECT_GT(lit, 5000);
    EXPECT_EQ(frame.CursorRow(), 27);
    EXPECT_EQ(frame.CursorColumn(), 0);
}

TEST(Frame, ChosenGlyphsHaveTheirShapes) {
    // A few glyphs checked against their known 8x16 pictures, so that a font
    // in another order or a table shifted by one cannot pass.
    EXPECT_EQ(FontGlyph(' '), Glyph{});
    const Glyph& block = FontGlyph(0xDB);  // full block
    for (int row = 0; row < 16; ++row) EXPECT_EQ(block[row], 0xFF);
    // Lower and upper half blocks: empty rows, then full ones; each the
    // other's inverse.
    const Glyph& lowerHalf = FontGlyph(0xDC);
    const Glyph& upperHalf = FontGlyph(0xDF);
    EXPECT_EQ(lowerHalf[0], 0x00);
    EXPECT_EQ(lowerHalf[15], 0xFF);
    for (int row = 0; row < 16; ++row) {
        EXPECT_TRUE(lowerHalf[row] == 0x00 || lowerHalf[row] == 0xFF) << row;
        if (row > 0) {
            EXPECT_GE(lowerHalf[row], lowerHalf[row - 1]) << row;
        }
        EXPECT_EQ(upperHalf[row], static_cast<std::uint8_t>(~lowerHalf[row])) << row;
    }
    const Glyph& bar = FontGlyph(0xB3);  // vertical line: same in every row
    for (int row = 1; row < 16; ++row) EXPECT_EQ(bar[row], bar[0]);
    EXPECT_NE(bar[0], 0);
}

TEST(Frame, TextWrapsAtTheRightEdgeAndScrollsAtTheBottom) {
    Frame frame;
    frame.SetTextColour(4);
    frame.Print(std::string(81, '\xDB'));  // 80 fill row 0, the 81st starts row 1
    EXPECT_EQ(frame.CursorRow(), 1);
    EXPECT_EQ(frame.CursorColumn(), 1);
    EXPECT_EQ(frame.ReadPixel(639, 15), 4);
    EXPECT_EQ(frame.ReadPixel(7, 16), 4);
    EXPECT_EQ(frame.ReadPixel(8, 16), 0);

    for (int i = 0; i < 29; ++i) frame.PrintLine("");  // row 0 scrolls off
    EXPECT_EQ(frame.CursorRow(), 29);
    EXPECT_EQ(frame.ReadPixel(639, 0), 0);
    EXPECT_EQ(frame.ReadPixel(7, 0), 4);  // what was row 1
    EXPECT_EQ(frame.ReadPixel(0, 479), 0);
}

static std::vector<int> Range(int first, int last) {
    std::vector<int> rows;
    for (int row = first; row <= last; ++row) rows.push_back(row);
    return rows;
}

static std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The about text fills rows 0..20 and 25..26; rows 21..24 and 27..29 are empty.
TEST(ShortTerminal, EmptyRowsGiveWayFirstThenTheLowest) {
    Frame about;
    vlz::WriteAboutText(about);
    struct Case {
        int lines;
        std::vector<int> rows;
    };
    for (const Case& c : {Case{36, Range(0, 29)}, Case{30, Range(0, 29)}, Case{29, Range(0, 28)},
                          Case{24, Join(Range(0, 21), {25, 26})}, Case{23, Join(Range(0, 20), {25, 26})},
                          Case{21, Range(0, 20)}, Case{0, {}}}) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(RowsToShow(about, c.lines), c.rows);
    }
    // The melt drips text into the empty rows below it; on 24 lines the same
    // rows stay, so nothing jumps while it runs.
    Frame melting = about;
    vlz::MeltScreen(melting, [&] { EXPECT_EQ(RowsToShow(melting, 24), RowsToShow(about, 24)); });
    // What is drawn is those rows, one terminal line each.
    const std::string drawn = RenderCells(about, 80, 24);
    EXPECT_NE(drawn.find("\x1b[24;1H"), std::string::npos);
    EXPECT_EQ(drawn.find("\x1b[25;1H"), std::string::npos);
    EXPECT_NE(drawn.find("Press any key"), std::string::npos);
}

TEST(Frame, PixelsOffTheScreenReadAsMinusOneAndAreNotWritten) {
    Frame frame;
    frame.SetPixel(640, 0, 4);
    frame.SetPixel(0, -1, 4);
    EXPECT_EQ(frame.ReadPixel(640, 0), -1);
    EXPECT_EQ(frame.ReadPixel(0, 480), -1);
    frame.SetPixel(3, 4, 0x1C);  // only the four plane bits count
    EXPECT_EQ(frame.ReadPixel(3, 4), 0x0C);
}

// What the terminal shows of a cell: text reads exactly, in its colours.
TEST(CellMatch, EveryGlyphOnBlackShowsAsItselfOrItsTwin) {
    for (int b = 1; b < 256; ++b) {
        Frame frame;
        frame.SetTextColour(4);
        frame.Print(std::string(1, static_cast<char>(b)));
        const CellLook look = MatchCell(frame, 0, 0);
        EXPECT_EQ(look.mismatches, 0) << b;
        EXPECT_EQ(FontGlyph(look.glyph), FontGlyph(static_cast<unsigned char>(b))) << b;
        if (FontGlyph(static_cast<unsigned char>(b)) != Glyph{}) {
            EXPECT_EQ(look.foreground, 4) << b;
            EXPECT_EQ(look.background, 0) << b;
        }
        if (b >= 0x20 && b < 0x7F) {
            EXPECT_EQ(look.glyph, b);  // ASCII is never shown as a look-alike
        }
    }
}

TEST(CellMatch, DisturbedCellsGetTheNearestLook) {
    Frame frame;
    // A full block with one pixel gone: still the block, one pixel off.
    frame.SetTextColour(4);
    frame.Print("\xDB");
    frame.SetPixel(3, 3, 0);
    EXPECT_EQ(MatchCell(frame, 0, 0), (CellLook{0xDB, 4, 0, 1}));
    // One colour alone is the full block in it; black alone a blank.
    for (int y = 16; y < 32; ++y)
        for (int x = 0; x < 8; ++x) frame.SetPixel(x, y, 9);
    EXPECT_EQ(MatchCell(frame, 0, 1), (CellLook{0xDB, 9, 0, 0}));
    EXPECT_EQ(MatchCell(frame, 5, 5), (CellLook{0x20, 0, 0, 0}));
    // A third colour counts as the nearer of the two main ones: light red
    // (12) is nearer red (4) than black.
    Frame three;
    three.SetTextColour(4);
    three.Print("\xDC");  // lower half block: rows 7..15 red
    three.SetPixel(0, 15, 12);
    EXPECT_EQ(MatchCell(three, 0, 0), (CellLook{0xDC, 4, 0, 0}));
}
