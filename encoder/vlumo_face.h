#pragma once
// vlumo's face: what it shows of itself. On a Unix command line its
// options, --help and --version; at a PC's prompt its help box, the 15
// lines between the frame's borders, which the host's ShowHelpBox frames.

#include <array>

#include "host/help_box.h"
#include "host/options.h"
#include "host/unix_face.h"

namespace vlz {

// The options, as people type them (host/command_line.h).
inline constexpr auto kCommandLineOptions =
    host::JoinOptions(host::kSharedOptions, std::array<host::OptionSpelling, 2>{{
                                                {"--name", host::kOptionName},
                                                {"--check", host::kOptionCheck, 'C'},
                                            }});
static_assert(host::DistinctSpellings(kCommandLineOptions));

extern const host::UnixFace kUnixFace;

extern const host::HelpBoxLines kHelpBox;

}  // namespace vlz
