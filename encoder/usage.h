#pragma once
// vlumo's face on a Unix command line: its options, --help and --version.

#include <array>

#include "host/options.h"
#include "host/unix_face.h"

namespace vlz {

inline constexpr std::array<host::OptionSpelling, 3> kOptions = {{
    {"--stdout", host::kOptionStdout},
    {"--help", host::kOptionHelp},
    {"--version", host::kOptionVersion},
}};

extern const host::UnixFace kUnixFace;

}  // namespace vlz
