#pragma once

#include <array>
#include <string_view>

namespace unvlz {

// The favourites screen: names in random colours until a key is pressed.
// Gives the exit status.
int ShowFavourites();

// The 28 names, in index order.
extern const std::array<std::string_view, 28> kFavouriteNames;

// One pass of the stream from its two random numbers, drawn in this order:
// r gives the colour (1..15, never 0), r2 the name's index (0..27).
struct FavouriteDraw {
    int colour;
    int name;
};
FavouriteDraw DrawFavourite(float r, float r2);

}  // namespace unvlz
