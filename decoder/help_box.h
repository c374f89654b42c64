#pragma once
// The decoder's help box: the 15 lines between the frame's borders, which the
// host's ShowHelpBox frames.

#include "host/help_box.h"

namespace unvlz {

extern const host::HelpBoxLines kHelpBox;

}  // namespace unvlz
