#pragma once
// vlumo's face on a Unix command line: its options, --help and --version.

#include <array>

#include "host/options.h"
#include "host/unix_face.h"

namespace vlz {

// The options, as people type them (host/command_line.h).
inline constexpr std::array<host::OptionSpelling, 13> kCommandLineOptions = {{
    {"--stdout", host::kOptionStdout, 'c'},
    {"--decompress", host::kOptionDecompress, 'd'},
    {"--force", host::kOptionForce, 'f'},
    {"--keep", host::kOptionKeep, 'k'},
    {"--output", host::kOptionOutput, 'o'},
    {"--quiet", host::kOptionQuiet, 'q'},
    {"--test", host::kOptionTest, 't'},
    {"--help", host::kOptionHelp, 'h'},
    {"--version", host::kOptionVersion, 'V'},
    {"--name", host::kOptionName},
    {"--no-name", host::kOptionNoName, 'n'},
    {"--check", host::kOptionCheck, 'C'},
    {"--suffix", host::kOptionSuffix, 'S'},
}};
static_assert(host::DistinctSpellings(kCommandLineOptions));

extern const host::UnixFace kUnixFace;

}  // namespace vlz
