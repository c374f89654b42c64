#pragma once
// What the side screens call: the graphics screen, the keyboard, the pauses
// and the console colours. One program-wide state behind free functions, as
// a program has one screen and one keyboard.

#include <string>
#include <string_view>

#include "host/screen/frame.h"

namespace host::screen {

// Selects the 640 x 480, 16-colour screen: cleared, cursor at the top left.
// The first call opens a window where there is a display, else takes over the
// terminal; program end gives either back. With neither (no display, and
// standard output a file or a pipe) the run is refused, rather than filling
// the file with terminal sequences. While the window is shown, what is typed
// at the terminal is neither echoed nor left for the shell.
void SelectGraphicsScreen();

// A screen of coloured console text (`what` names it in the refusal) needs
// standard output to be a terminal; otherwise the run is refused.
void RequireTerminal(std::string_view what);

// Ends the console line when the terminal's cursor is not at the start of
// one, so that the shell's prompt does not follow the last text. When the
// terminal cannot be asked, ends the line if the program left one open.
void EndLineAtCursor();

// The graphics screen's frame, for text and single pixels. What changes in it
// is shown when the program next waits (pause or poll) or calls ShowScreen.
Frame& GraphicsFrame();
void ShowScreen();

// The keyboard of a console screen: the terminal in raw mode (put back at
// program end). Pause and PollKey take it themselves when needed.
void TakeKeyboard();

// Pause for n seconds (round(18.2 n) ticks); a key pressed meanwhile ends it
// and waits for the next poll.
void Pause(double seconds);

// One waiting key ("" when none): a character, or NUL plus a scan code.
std::string PollKey();

// The foreground colour (0..15) of following console text.
void SetConsoleTextColour(int colour);

}  // namespace host::screen
