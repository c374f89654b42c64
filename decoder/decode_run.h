#pragma once
// One container's run of the decoder: the header read and checked, then the
// payload decoded into the restored file. A run is an object, so that the
// runs of many containers can proceed side by side, each with its own state.

#include <optional>
#include <string>

#include "host/run_lines.h"

namespace unvlz {

// What one run is asked to do.
struct DecodeRequest {
    // The container as the user named it, byte for byte (".vlz" is added
    // where its final part holds no dot); empty for standard input.
    std::string argument;
    // Where the restored bytes go instead of the file of the stored name:
    // standard output (-c, and always for standard input without -o), the
    // file -o names, or nowhere (-t).
    bool toStandardOutput = false;
    std::optional<std::string> output;
    bool onlyTesting = false;
    // Helper threads this run may start: 0 where the run is itself one of
    // many worked on side by side.
    unsigned helpers = 0;
};

// Runs the decoding steps for one container and gives the run's exit
// status; its lines (progress, warnings and any failure) go to `lines`.
int DecodeFile(const DecodeRequest& request, host::RunLines& lines);

}  // namespace unvlz
