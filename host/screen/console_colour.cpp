/*
 * Builds SGR codes by adding a reordered three-bit hue to a base that bit 3 chooses.
 */
#include "host/screen/console_colour.h"

namespace host::screen {

int AnsiHue(int colour) { return (colour & 2) | (colour & 1) << 2 | (colour & 4) >> 2; }

// Colour 12 gives 90 + 1 = 91.
int AnsiForeground(int colour) { return ((colour & 8) ? 90 : 30) + AnsiHue(colour); }

int AnsiBackground(int colour) { return ((colour & 8) ? 100 : 40) + AnsiHue(colour); }

std::string ForegroundSequence(int colour) { return "\x1b[" + std::to_string(AnsiForeground(colour)) + "m"; }

}  // namespace host::screen
