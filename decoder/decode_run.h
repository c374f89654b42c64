#pragma once
// One container's run of the decoder: the header read and checked, then the
// payload decoded into the restored file, which is then put in place. A run
// is an object, so that the runs of many containers can proceed side by
// side, each with its own state.

#include <optional>
#include <string>

#include "host/file_program.h"
#include "host/file_runs.h"
#include "host/path.h"
#include "host/run_lines.h"

namespace unvlz {

// What one run is asked to do.
struct DecodeRequest {
    // The container as it was looked for: the argument byte for byte, with
    // ".vlz" added where its final part holds no dot (or -S's suffix where
    // the argument lacks it); empty for standard input.
    std::string argument;
    // The container file the argument names, as the command line found it;
    // nothing when it names none.
    std::optional<host::NativeLocation> container;
    // Where the restored bytes go instead of the file of the stored name:
    // standard output (-c, and always for standard input without -o), the
    // file -o names, or nowhere (-t). Standard output and nowhere take every
    // container of a stream, one after another.
    bool toStandardOutput = false;
    std::optional<std::string> output;
    bool onlyTesting = false;
    // Replace whatever file is under the restored name (a directory aside).
    bool force = false;
    // Restore under the 12-character stored name, whatever the trailer says.
    bool storedNameOnly = false;
    // Helper threads this run may start: 0 where the run is itself one of
    // many worked on side by side.
    unsigned helpers = 0;
};

// Runs the decoding steps for one container, up to a complete restored
// file; gives what is left to do: putting it in place and the last line.
// Its lines (progress, warnings and any failure) go to `lines`.
// `outcome` hears, once the file is in place, that the run is done and
// which container it read.
host::FileFinish DecodeFile(const DecodeRequest& request, host::RunLines& lines, host::RunOutcome& outcome);

}  // namespace unvlz
