#pragma once
// One file's run of the encoder: the steps from the survey of the input to
// the rate report, with everything they share. A run is an object, so that
// the runs of many files can proceed side by side, each with its own state.

#include <optional>
#include <string>

#include "host/file_program.h"
#include "host/file_runs.h"
#include "host/path.h"
#include "host/run_lines.h"

namespace vlz {

// When a container carries the name trailer (encoder/name_trailer.h).
enum class TrailerChoice {
    WhereNeeded,  // only where the 12-character field cannot give the exact name back
    Always,       // on every container, for its checksum (-C)
    Never,        // the format's bytes alone, whatever the name (-n)
};

// What one run is asked to do.
struct EncodeRequest {
    // The input as the user named it, byte for byte; empty for standard input.
    std::string argument;
    // The file the argument names, as the command line found it; nothing
    // when it names none (the run then says so).
    std::optional<host::NativeLocation> input;
    // Where the container goes instead of beside the input: standard output
    // (-c, or the filter form), or the file -o names.
    bool toStandardOutput = false;
    std::optional<std::string> output;
    // Replace whatever is under the container's name (a directory aside).
    bool force = false;
    // The name a container made from standard input keeps (--name); none
    // when not given.
    std::string storedName;
    TrailerChoice trailer = TrailerChoice::WhereNeeded;
    // -S: the container is named after the input's whole name plus this.
    std::optional<std::string> suffix;
    // Helper threads this run may start: 0 where the run is itself one of
    // many worked on side by side.
    unsigned helpers = 0;
};

// Runs the encoding steps for one file, up to a complete container; gives
// what is left to do: putting the container in place and the rate report.
// Its lines (progress, warnings and any failure) go to `lines`, the same
// object both times; `outcome` hears, once the container is in place, that
// the run is done and which input it read.
host::FileFinish EncodeFile(const EncodeRequest& request, host::RunLines& lines, host::RunOutcome& outcome);

}  // namespace vlz
