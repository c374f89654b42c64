#pragma once
// Shows the frame to the user: in a window, or on the terminal.

#include "host/screen/frame.h"

namespace host::screen {

class Presenter {
public:
    virtual ~Presenter() = default;
    virtual void Show(const Frame& frame) = 0;
    // True when what was shown may be gone (a resized terminal) and the
    // unchanged frame must be shown again.
    virtual bool Stale() { return false; }
};

}  // namespace host::screen
