#include "decoder/favourites.h"

namespace unvlz {

int ShowFavourites() { return 0; }

}  // namespace unvlz
