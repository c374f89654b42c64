#pragma once
// The files of a command line, each looked up once: the dispatch asks
// whether an argument names a file, the runs of many files ask whether it is
// large, and the file's run opens it; all three take the one answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/path.h"

namespace host {

struct FileArgument {
    std::string typed;                        // as argv gave it; "-" for standard input
    std::string looked;                       // the name looked for (".vlz" or -S added); empty: typed
    std::optional<NativeLocation> file;       // the file it names (host/file.h, FindNamedFile)
    std::uint64_t size = 0;                   // that file's size
    std::optional<NativeLocation> directory;  // the directory it names instead, exactly as typed
    bool namesADirectory = false;             // its spelling can name nothing else: "d/", ".", "d/.."
    bool notADirectory = false;               // it is so spelled, but names a file that is none

    bool IsStandardInput() const { return typed == "-"; }
    // The name the file was looked for by, as messages name it.
    const std::string& LookedFor() const { return looked.empty() ? typed : looked; }
};

// Looks `typed` up; `named` is the name to look for (the decoder adds
// ".vlz" where the argument's final part has no dot), `typed` itself when
// empty.
FileArgument FindFileArgument(std::string typed, std::string_view named = {});

}  // namespace host
