#include "decoder/favourites.h"

#include "host/console.h"
#include "host/program.h"
#include "host/screen/clock.h"
#include "host/screen/graphics_screen.h"
#include "host/screen/random.h"
#include "host/whole_numbers.h"

namespace unvlz {

const std::array<std::string_view, 28> kFavouriteNames = {
    "blue lantern",     "paper boats",      "rainy tuesday", "the quiet hill",  "apple crumble", "lighthouse",
    "the miller`s cat", "snow on roofs",    "warm bread",    "green tea (hot)", "morning fog",   "copper kettle",
    "river stones",     "late night radio", "orange sky",    "wooden puzzle",   "seven crows",   "sleepy harbour",
    "maple leaves",     "starlit field",    "tiny robot",    "cloud castle",    "lemon drops",   "marble run",
    "owl at dusk",      "the long road",    "pebble beach",  "north wind",
};

FavouriteDraw DrawFavourite(float r, float r2) {
    const int colour = static_cast<int>(host::WholeAtOrBelow(static_cast<double>(r) * 15.0)) + 1;
    const int name = static_cast<int>(host::WholeAtOrBelow(static_cast<double>(r2) * 28.0));
    return {colour, name};
}

int ShowFavourites() {
    host::Step step("ShowFavourites");
    host::screen::RequireTerminal("the favourites screen");
    host::screen::TakeKeyboard();
    // The single-precision 0.01 widened to a double, as the clock is compared.
    const double kStep = static_cast<double>(0.01f);
    for (;;) {
        const float r = host::screen::NextRandom();
        const float r2 = host::screen::NextRandom();
        const FavouriteDraw draw = DrawFavourite(r, r2);
        host::screen::SetConsoleTextColour(draw.colour);
        host::Print(kFavouriteNames[static_cast<std::size_t>(draw.name)]);
        const double t0 = static_cast<double>(host::screen::TimeOfDay());
        for (;;) {
            const double t = static_cast<double>(host::screen::TimeOfDay());
            // At midnight the clock starts again at 0; the pause ends there
            // instead of waiting for this time of the next day.
            if (t >= t0 + kStep || t < t0) break;
        }
        if (!host::screen::PollKey().empty()) break;
    }
    // The names end wherever the last one did; the prompt starts a line.
    host::screen::EndLineAtCursor();
    return 0;
}

}  // namespace unvlz
