#pragma once
// Standard input for a run that needs its input twice (the encoder counts
// its bytes, then packs them): copied whole into an unnamed temporary file
// first, which is then read like any file and goes with the run. Memory
// stays at one chunk.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "host/file.h"
#include "host/input_stream.h"

namespace host {

// Whether standard input is a regular file (`< file`), which can be read
// twice and by position as it is.
bool StandardInputIsFile();

// Standard input as a file: a copy of its descriptor when it is a regular
// file, whose bytes are those from where standard input stands now (the
// copy shares its offset, which readers leave where their bytes end);
// shownName goes into failure reports.
std::unique_ptr<InputFile> StandardInputFile(std::string shownName);

// Standard input as it comes (a pipe too), one stream for the whole process:
// every reader of it takes up where the one before left off.
InputStream& StandardInputStream();

// A copy of a stream, for a reader that needs it twice: an unnamed
// temporary file in $TMPDIR, or in /tmp where $TMPDIR names no usable
// directory, readable from its start as often and by as many threads as a
// file can. It goes with its file.
struct Spool {
    std::unique_ptr<InputFile> file;
    std::string directory;  // where it is, which a failed write names (a full /tmp)
};
Spool OpenSpool();

// Copies `stream`, up to its bound (to its end when it has none), into
// `spool`, and leaves the spool at its start. A pipe is moved in by the
// kernel (splice), never through the program's memory. A failed read of the
// stream names it. `grown`, where not empty, hears after each piece how many
// bytes the spool holds: those may be read by position, from another thread
// too, while the rest is still coming in.
using SpoolGrowth = InputStream::CopyProgress;
void FillSpool(Spool& spool, InputStream& stream, const SpoolGrowth& grown);

}  // namespace host
