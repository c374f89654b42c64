#pragma once
// The framed help box each program shows when asked for help, and how a run
// that shows it ends.

#include <array>
#include <cstddef>
#include <string_view>

namespace host {

// The lines between the frame's borders; the frame adds one above and one
// below, so the box is 17 lines of 50 characters.
inline constexpr std::size_t kHelpBoxWidth = 48;
using HelpBoxLines = std::array<std::string_view, 15>;

constexpr bool FitsTheFrame(const HelpBoxLines& inner) {
    for (const auto line : inner)
        if (line.size() != kHelpBoxWidth) return false;
    return true;
}

// Whether an argument that names no file asks for the help box, by the PC's
// rules, given its command tail (host::CommandTailOf): a "?" anywhere in it,
// nothing at all, or more than the 45 characters a name may be given in.
// Both programs ask this the same; vlumo asks its other screens first.
bool ShowsHelpBox(std::string_view tail);

// Shows the box; gives exit status 0.
int ShowHelpBox(const HelpBoxLines& inner);

}  // namespace host
