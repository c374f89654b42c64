#pragma once
// unvlumo's face on a Unix command line: its options, --help and --version.

#include <array>

#include "host/options.h"
#include "host/unix_face.h"

namespace unvlz {

// The options, as people type them (host/command_line.h).
// unvlumo takes the shared options alone; -d is what it does anyway.
inline constexpr auto kCommandLineOptions = host::kSharedOptions;
static_assert(host::DistinctSpellings(kCommandLineOptions));

extern const host::UnixFace kUnixFace;

}  // namespace unvlz
