#pragma once

namespace unvlz {

// The favourites screen: names in random colours until a key is pressed.
// Gives the exit status.
int ShowFavourites();

}  // namespace unvlz
