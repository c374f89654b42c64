#pragma once
// Pictures of the side screens for the documentation, drawn by the programs'
// own frame and font: the about screen as the graphics screen shows it, and
// the favourites screen as a terminal of 80 columns shows its first seconds.

#include <string>

#include "host/screen/frame.h"

namespace pictures {

// The frame's top `height` pixel rows as a PNG image: 640 pixels wide, one
// byte per pixel indexing the 16-colour VGA palette.
std::string EncodePng(const host::screen::Frame& frame, int height);

// The about screen, as the program leaves it for the key.
host::screen::Frame AboutScreen();

// The favourites screen after `names` names, started below a shell prompt and
// followed by the next one, on a black terminal; `height` is set to the pixel
// rows in use.
host::screen::Frame FavouritesScreen(int names, int& height);

}  // namespace pictures
