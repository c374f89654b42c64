#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "host/screen/frame.h"

namespace vlz {

// The about screen: graphics screen, the about text in red, a wait for a key,
// and on "r" the screen melt. Gives the exit status.
int ShowAboutScreen();

// The 27 lines of the about text, as printed one per text row.
extern const std::array<std::string_view, 27> kAboutLines;

// The screen after the about text is printed: cleared, colour 4, 27 lines.
void WriteAboutText(host::screen::Frame& frame);

// The key that starts the melt: the lower-case r alone.
inline bool StartsMelt(std::string_view key) { return key == "r"; }

// Ten passes s = 10..1 over columns 0..360: in each column, the pixel of
// every s-th row from row 460 upwards is copied into the row below it.
// `afterPass` runs after each pass (the screen shows it and pauses).
void MeltScreen(host::screen::Frame& frame, const std::function<void()>& afterPass);

}  // namespace vlz
