/*
 * Draws a graphics frame as text on a terminal. Show asks for the terminal's size, lets
 * RenderCells turn the rows chosen by RowsToShow into one string of cursor moves, colours and
 * glyphs, and writes that in a single call. The size Show stores is what Stale later compares with
 * the terminal, so a resize counts as stale until the next Show.
 */
#include "host/screen/terminal_presenter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "host/cp437.h"
#include "host/screen/cell_match.h"
#include "host/screen/console_colour.h"
#include "host/screen/font.h"
#include "host/screen/terminal.h"

namespace host::screen {

namespace {

// Dark means that every pixel is colour 0. With 640 pixels a line and 16 lines a row, row 2 starts
// at byte 20480.
bool RowIsDark(const Frame& frame, int row) {
    const std::uint8_t* pixels = frame.Pixels() + static_cast<std::size_t>(row) * kGlyphHeight * kScreenWidth;
    return std::all_of(pixels, pixels + kGlyphHeight * kScreenWidth, [](std::uint8_t p) { return p == 0; });
}

}  // namespace

std::vector<int> RowsToShow(const Frame& frame, int rows) {
    rows = std::clamp(rows, 0, kTextRows);
    std::array<bool, kTextRows> shown{};
    shown.fill(true);
    // On 24 lines the surplus is 6: with four dark rows, those go here and the second pass drops
    // the two lowest rows left.
    int surplus = kTextRows - rows;
    for (int row = kTextRows - 1; row >= 0 && surplus > 0; --row) {
        if (!RowIsDark(frame, row)) continue;
        shown[static_cast<std::size_t>(row)] = false;
        --surplus;
    }
    for (int row = kTextRows - 1; row >= 0 && surplus > 0; --row) {
        // A row already dropped must not use up the surplus again, or too many rows would stay.
        if (!shown[static_cast<std::size_t>(row)]) continue;
        shown[static_cast<std::size_t>(row)] = false;
        --surplus;
    }
    std::vector<int> chosen;
    for (int row = 0; row < kTextRows; ++row)
        if (shown[static_cast<std::size_t>(row)]) chosen.push_back(row);
    return chosen;
}

std::string RenderCells(const Frame& frame, int columns, int rows) {
    columns = std::clamp(columns, 0, kTextColumns);
    const std::vector<int> frameRows = RowsToShow(frame, rows);
    std::string out;
    out.reserve(static_cast<std::size_t>(columns) * frameRows.size() * 4 + 64);
    // -1 equals no real colour, so the first cell sets both, even when it is blank.
    int foreground = -1, background = -1;
    for (std::size_t line = 0; line < frameRows.size(); ++line) {
        const int row = frameRows[line];
        // Counts screen lines, not frame rows, so dropped rows leave no gap.
        out += "\x1b[" + std::to_string(line + 1) + ";1H";
        for (int column = 0; column < columns; ++column) {
            const CellLook look = MatchCell(frame, column, row);
            // A blank shows only its background; leaving the foreground as
            // it is saves a colour change between the words of a line.
            const bool blank = look.glyph == 0x20;
            if (look.background != background || (!blank && look.foreground != foreground)) {
                if (!blank || foreground < 0) foreground = look.foreground;
                background = look.background;
                out += "\x1b[" + std::to_string(AnsiForeground(foreground)) + ";" +
                       std::to_string(AnsiBackground(background)) + "m";
            }
            out += Cp437ToUtf8(std::string_view(reinterpret_cast<const char*>(&look.glyph), 1));
        }
    }
    out += "\x1b[0m";
    return out;
}

TerminalPresenter::TerminalPresenter() { EnterFullScreen(); }

namespace {

// The terminal's size in cells; 80 x 30 when it cannot be asked.
void TerminalSize(int& columns, int& rows) {
    columns = kTextColumns;
    rows = kTextRows;
    winsize size{};
    // A size of zero also keeps the defaults; otherwise nothing would be drawn.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    }
}

}  // namespace

void TerminalPresenter::Show(const Frame& frame) {
    // Kept before the call overwrites them. They start at 0, so the first Show always clears.
    const int columns = columns_, rows = rows_;
    TerminalSize(columns_, rows_);
    // A resized terminal may hold stale or rewrapped text: clear it first.
    const bool resized = columns != columns_ || rows != rows_;
    WriteTerminal((resized ? std::string("\x1b[0m\x1b[2J") : std::string()) + RenderCells(frame, columns_, rows_));
}

// Leaves the stored size alone: updating it here would hide the resize from Show, which would then
// skip the clearing.
bool TerminalPresenter::Stale() {
    int columns = 0, rows = 0;
    TerminalSize(columns, rows);
    return columns != columns_ || rows != rows_;
}

}  // namespace host::screen
