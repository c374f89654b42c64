#pragma once
// Standard input's terminal modes while keys are read one by one: changed
// only here, for the key prompt and the side screens alike, and given back
// on every way out. The signal handler gives them back through the calls
// marked async-signal-safe.

namespace host {

// How the keys are to come.
enum class KeyModes {
    // One key at a time, unechoed; the rest of the terminal's handling stays
    // (the key prompt).
    Prompt,
    // Every key as typed, also Enter, Ctrl-S and Ctrl-Z, which become keys:
    // a screen left suspended would stay on the terminal (the side screens).
    Screen,
};

// Changes the modes, remembering those found. False where standard input is
// no terminal or its modes cannot be read; nothing changes then. Changing
// them again before leaving keeps the modes first found.
bool EnterKeyModes(KeyModes modes);

// Whether the modes are changed now.
bool InKeyModes();

// Gives back the modes found; with `discardTyped`, what was typed meanwhile
// is thrown away first (it was meant for what took the keys). Safe to call
// more than once, and from a signal handler.
void LeaveKeyModes(bool discardTyped);

// Sets the changed modes again after a stop and fg, when the shell has put
// its own back. Safe to call from a signal handler.
void ResumeKeyModes();

}  // namespace host
