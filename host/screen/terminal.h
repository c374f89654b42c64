#pragma once
// The user's terminal while a side screen runs: its modes are changed only
// here, and every change is undone on every way the program can end (the
// normal end, a fatal error, Ctrl-C, SIGTERM, SIGHUP).

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "host/screen/keyboard.h"

namespace host::screen {

// Keys typed on the terminal arrive at once, unechoed, and are taken one by
// one (raw mode; Ctrl-C still stops the program). Does nothing when standard
// input is no terminal.
void EnterKeyMode();

// The alternate screen, cleared, with the cursor hidden.
void EnterFullScreen();

// Writes the terminal's escape text; nothing it writes reaches the program's
// stdio buffers, so it can follow or precede host::Print freely.
void WriteTerminal(std::string_view bytes);

// Whether standard output is a terminal, the one thing a screen drawn with
// terminal sequences can be shown on.
bool OutputIsTerminal();

// The cursor's column (1 = the first) as the terminal reports it, when
// standard input and output are the terminal in key mode and it answers;
// input typed meanwhile is consumed.
std::optional<int> AskCursorColumn();

// The column in a terminal's cursor report (ESC [ row ; column R), found
// after any other input; nothing when there is no complete report.
std::optional<int> ParseCursorColumn(std::string_view reply);

// Puts back what EnterKeyMode and EnterFullScreen changed, discarding what
// was typed at the terminal meanwhile; also resets the text colours.
// Safe to call more than once, and from a signal handler.
void RestoreTerminal();

// Standard input as a key source. On a terminal its bytes are parsed into PC
// keys; otherwise every byte is a key, and the end of the input is noticed.
class StandardInput : public InputDevice {
public:
    StandardInput();
    void Gather(double seconds, std::deque<std::string>& keys) override;
    bool Ended() const override { return ended_; }
    bool IsTerminal() const { return terminal_; }

private:
    bool terminal_;
    bool ended_ = false;
    std::string pending_;  // bytes of a terminal sequence not yet complete
};

}  // namespace host::screen
