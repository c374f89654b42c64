#pragma once
// One file's run of the encoder: the steps from the survey of the input to
// the rate report, with everything they share. A run is an object, so that
// the runs of many files can proceed side by side, each with its own state.

#include <optional>
#include <string>

#include "host/run_lines.h"

namespace vlz {

// What one run is asked to do.
struct EncodeRequest {
    // The input as the user named it, byte for byte; empty for standard input.
    std::string argument;
    // Where the container goes instead of beside the input: standard output
    // (-c, or the filter form), or the file -o names.
    bool toStandardOutput = false;
    std::optional<std::string> output;
    // Replace a container of another file, or a file that is no container.
    bool force = false;
    // The stored name of a container made from standard input (--name); blank
    // when not given.
    std::string storedName;
    // Helper threads this run may start: 0 where the run is itself one of
    // many worked on side by side.
    unsigned helpers = 0;
};

// Runs the encoding steps for one file and gives the run's exit status; its
// lines (progress, closing lines, warnings and any failure) go to `lines`.
int EncodeFile(const EncodeRequest& request, host::RunLines& lines);

}  // namespace vlz
