#pragma once
// The graphics screen as a real window of 640 x 480 pixels (scaled by a whole
// factor when the display has room), with the keys typed into it. Only when
// the build found SDL2 and a display is there at run time.

#include <memory>

#include "host/screen/keyboard.h"
#include "host/screen/presenter.h"

namespace host::screen {

class WindowScreen : public Presenter, public InputDevice {};

// The open window, or nullptr when there can be none. `alsoKeys` (may be
// null) is a second key source read along with the window, such as a
// script's standard input; once it ends, so does the window's input.
std::unique_ptr<WindowScreen> OpenWindowScreen(InputDevice* alsoKeys);

}  // namespace host::screen
