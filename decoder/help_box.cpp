#include "decoder/help_box.h"

namespace unvlz {

// The 15 lines inside the frame, each exactly 48 characters. The decoder's
// box differs from the encoder's in its credit line and the lines that name
// what each program does.
extern constexpr host::HelpBoxLines kHelpBox = {
    " vlumo & unvlumo - made by the vlumo team       ", " unvlumo: made december 2026, vlumo team studio ",
    " home: https://vlumo.example.org/               ", "                                                ",
    "                                                ", " in dos at commandline:                         ",
    " vlumo [filename] ------- shrink a file         ", " unvlumo [filename] ----- unshrink a file       ",
    " vlumo [/?] ------------- this helpfile         ", " unvlumo [/?] ----------- this helpfile         ",
    " vlumo [~] -------------- about vlumo           ", " in windows:                                    ",
    " drag and drop the file to:  vlumo (shrink)     ", "                           unvlumo (unshrink)   ",
    "(vlz;v1.1)                                      ",
};

static_assert(host::FitsTheFrame(kHelpBox), "every help line is 48 characters between the borders");

}  // namespace unvlz
