#pragma once
// The graphics screen on a text terminal: the alternate screen, cursor
// hidden, each 8 x 16 cell drawn as the CP437 glyph and the colour pair that
// match its pixels best (see cell_match.h).

#include <string>
#include <vector>

#include "host/screen/presenter.h"

namespace host::screen {

// The frame's text rows (0..29) a terminal of `rows` lines shows, top to
// bottom. All 30 when they fit. On a shorter terminal (24 lines is the most
// common) the rows without a lit pixel go first, the lowest first, so a run
// of empty rows shrinks to its top row and every line of text stays; only
// when that is not enough do the lowest rows go too.
std::vector<int> RowsToShow(const Frame& frame, int rows);

// The terminal text that draws the frame's left `columns` cells of the rows
// RowsToShow gives for `rows` lines: each row placed by cursor position,
// colours set only where they change, glyphs in UTF-8.
std::string RenderCells(const Frame& frame, int columns, int rows);

class TerminalPresenter : public Presenter {
public:
    TerminalPresenter();  // switches to the alternate screen
    void Show(const Frame& frame) override;
    bool Stale() override;

private:
    int columns_ = 0, rows_ = 0;  // the terminal's size at the last Show
};

}  // namespace host::screen
