#pragma once
// unvlumo's face: what it shows of itself. On a Unix command line its
// options, --help and --version; at a PC's prompt its help box, the 15
// lines between the frame's borders, which the host's ShowHelpBox frames.

#include <array>

#include "host/help_box.h"
#include "host/options.h"
#include "host/unix_face.h"

namespace unvlz {

// The options, as people type them (host/command_line.h).
// unvlumo takes the shared options alone; -d is what it does anyway.
inline constexpr auto kCommandLineOptions = host::kSharedOptions;
static_assert(host::DistinctSpellings(kCommandLineOptions));

extern const host::UnixFace kUnixFace;

extern const host::HelpBoxLines kHelpBox;

}  // namespace unvlz
