#pragma once
// The encoder's help box: the 15 lines between the frame's borders, which the
// host's ShowHelpBox frames.

#include "host/help_box.h"

namespace vlz {

extern const host::HelpBoxLines kHelpBox;

}  // namespace vlz
