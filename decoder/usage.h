#pragma once
// unvlumo's face on a Unix command line: its options, --help and --version.

#include <array>

#include "host/options.h"
#include "host/unix_face.h"

namespace unvlz {

// The options, as people type them (host/command_line.h).
inline constexpr std::array<host::OptionSpelling, 9> kCommandLineOptions = {{
    {"--stdout", host::kOptionStdout, 'c'},
    {"--force", host::kOptionForce, 'f'},
    {"--keep", host::kOptionKeep, 'k'},
    {"--output", host::kOptionOutput, 'o'},
    {"--quiet", host::kOptionQuiet, 'q'},
    {"--test", host::kOptionTest, 't'},
    {"--help", host::kOptionHelp, 'h'},
    {"--version", host::kOptionVersion, 'V'},
    {"--no-name", host::kOptionNoName, 'n'},
}};
static_assert(host::DistinctSpellings(kCommandLineOptions));

extern const host::UnixFace kUnixFace;

}  // namespace unvlz
