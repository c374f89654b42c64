#pragma once
// How the terminal shows one 8 x 16 cell of the frame: the CP437 glyph and the
// foreground/background pair whose picture is nearest to the cell's pixels.
// A cell of text drawn with the font matches its own glyph exactly; a cell
// the melt has disturbed gets the glyph nearest to what is left of it.

#include <cstdint>

#include "host/screen/frame.h"

namespace host::screen {

struct CellLook {
    unsigned char glyph;
    int foreground;
    int background;
    int mismatches;  // pixels the chosen look shows differently (0 = exact)

    bool operator==(const CellLook&) const = default;
};

// The cell at text column `column` (0..79) and row `row` (0..29).
CellLook MatchCell(const Frame& frame, int column, int row);

}  // namespace host::screen
