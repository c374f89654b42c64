#pragma once
// unvlumo's face on a Unix command line: its options, --help and --version.

#include <array>

#include "host/options.h"
#include "host/unix_face.h"

namespace unvlz {

inline constexpr std::array<host::OptionSpelling, 4> kOptions = {{
    {"--stdout", host::kOptionStdout},
    {"--test", host::kOptionTest},
    {"--help", host::kOptionHelp},
    {"--version", host::kOptionVersion},
}};

extern const host::UnixFace kUnixFace;

}  // namespace unvlz
