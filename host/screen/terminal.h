#pragma once
// The user's terminal while a side screen runs: its modes are changed only
// here, and every change is undone on every way the program can end (the
// normal end, a fatal error, Ctrl-C, SIGTERM, SIGHUP).

#include <deque>
#include <string>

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

// Puts back what the two calls above changed; also resets the text colours.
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
