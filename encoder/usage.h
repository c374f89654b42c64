#pragma once
// vlumo's face on a Unix command line: its options, --help and --version.

#include <array>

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

}  // namespace vlz
