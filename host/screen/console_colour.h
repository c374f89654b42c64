#pragma once
// Colour indices of the PC (0..15) as ANSI terminal colours.

#include <string>

namespace host::screen {

// The ANSI colour number 0..7 of a PC colour's low three bits. The PC orders
// the bits blue-green-red, ANSI red-green-blue, so bits 0 and 2 trade places.
int AnsiHue(int colour);

// The SGR parameter that selects the colour: 30-37 / 90-97 for the
// foreground, 40-47 / 100-107 for the background; 8..15 are the bright ones.
int AnsiForeground(int colour);
int AnsiBackground(int colour);

// "ESC [ n m" for the foreground colour.
std::string ForegroundSequence(int colour);

}  // namespace host::screen
