#include "decoder/help_box.h"

#include <array>
#include <string_view>

#include "host/console.h"

namespace unvlz {
namespace {

// The 15 lines inside the frame, each exactly 48 characters. The decoder's
// box differs from the encoder's in its credit line and the lines that name
// what each program does.
constexpr std::array<std::string_view, 15> kInner = {
    " vlumo & unvlumo - made by the vlumo team       ",
    " unvlumo: made december 2026, vlumo team studio ",
    " home: https://vlumo.example.org/               ",
    "                                                ",
    "                                                ",
    " in dos at commandline:                         ",
    " vlumo [filename] ------- shrink a file         ",
    " unvlumo [filename] ----- unshrink a file       ",
    " vlumo [/?] ------------- this helpfile         ",
    " unvlumo [/?] ----------- this helpfile         ",
    " vlumo [~] -------------- about vlumo           ",
    " in windows:                                    ",
    " drag and drop the file to:  vlumo (shrink)     ",
    "                           unvlumo (unshrink)   ",
    "(vlz;v1.1)                                      ",
};

constexpr bool AllOfWidth(std::size_t width) {
    for (const auto line : kInner)
        if (line.size() != width) return false;
    return true;
}
static_assert(AllOfWidth(48), "every help line is 48 characters between the borders");

}  // namespace

void ShowHelpBox() { host::PrintFramedBox(kInner); }

}  // namespace unvlz
