#pragma once
// The graphics screen on a text terminal: the alternate screen, cursor
// hidden, each 8 x 16 cell drawn as the CP437 glyph and the colour pair that
// match its pixels best (see cell_match.h).

#include <string>

#include "host/screen/presenter.h"

namespace host::screen {

// The terminal text that draws the frame's top-left `columns` x `rows` cells
// (the terminal may be smaller than 80 x 30): each row placed by cursor
// position, colours set only where they change, glyphs in UTF-8.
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
