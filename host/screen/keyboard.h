#pragma once
// The PC keyboard as the side screens use it: a buffer of keys, a poll that
// never waits, and pauses that a key pressed during them ends early.

#include <deque>
#include <string>

#include "host/screen/clock.h"

namespace host::screen {

// The key text given when the input has ended (a script's standard input at
// its end): DOS's end-of-file character, so it is no key a screen acts on.
inline constexpr char kEndOfInputKey[] = "\x1a";

// Where key presses come from: the terminal, standard input, a window.
class InputDevice {
public:
    virtual ~InputDevice() = default;
    // Waits at most `seconds` (0: not at all) for input and appends the keys
    // that arrived, in order. May return early, having appended nothing.
    virtual void Gather(double seconds, std::deque<std::string>& keys) = 0;
    // True once the input has ended for good; from then on every poll gives
    // a key and every pause ends at once, so scripted runs come to an end.
    virtual bool Ended() const = 0;
};

class Keyboard {
public:
    Keyboard(InputDevice& device, MonotonicClock& clock) : device_(device), clock_(clock) {}

    // Takes one waiting key: one character, or NUL and a scan code; empty
    // when none is waiting.
    std::string Poll();

    // Waits round(18.2 n) timer ticks. A key pressed during the pause ends it
    // and stays waiting for the next poll; keys already waiting do not.
    void Pause(double seconds);

private:
    InputDevice& device_;
    MonotonicClock& clock_;
    std::deque<std::string> waiting_;
    double lastEmptyPoll_ = -1.0;
};

}  // namespace host::screen
