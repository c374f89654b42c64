/*
 * Holds the help text as a compile-time constant, so that a line of the wrong width stops the
 * build instead of breaking the frame on screen. The header's extern declaration lets other files
 * use this one object without seeing its text.
 */
#include "encoder/help_box.h"

namespace vlz {

// The 15 lines inside the frame, each exactly 48 characters.
extern constexpr host::HelpBoxLines kHelpBox = {
    " vlumo & unvlumo - made by the vlumo team       ", " vlumo: created december 2026, vlumo team studio",
    " home: https://vlumo.example.org/               ", "                                                ",
    "                                                ", " in dos at commandline:                         ",
    " vlumo [filename] ------- encode a file         ", " unvlumo [filename] ----- decode a file         ",
    " vlumo [/?] ------------- this helpfile         ", " unvlumo [/?] ----------- this helpfile         ",
    " vlumo [+] -------------- about vlumo           ", " in windows:                                    ",
    " drag and drop the file to:  vlumo (encode)     ", "                           unvlumo (decode)     ",
    "(vlz;v1.2)                                      ",
};

// Pad an edited line with blanks back to 48 characters, or this fails.
static_assert(host::FitsTheFrame(kHelpBox), "every help line is 48 characters between the borders");

}  // namespace vlz
