#pragma once

namespace vlz {

// The about screen: graphics screen, the about text in red, a wait for a key,
// and on "r" the screen melt. Gives the exit status.
int ShowAboutScreen();

}  // namespace vlz
