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

// Shows the box and gives the exit status to end with. A command tail longer
// than kCommandTailLimit was meant as a name the program cannot take: one
// line on standard error says so, and the run is a failure (status 1), so
// "vlumo "$f" && rm "$f"" never removes a file that was not encoded. A plain
// help request ends with status 0.
int ShowHelpBox(const HelpBoxLines& inner, std::size_t tailLength);

}  // namespace host
