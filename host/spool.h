#pragma once
// Standard input for a run that needs its input twice (the encoder counts
// its bytes, then packs them): copied whole into an unnamed temporary file
// first, which is then read like any file and goes with the run. Memory
// stays at one chunk.

#include <cstdint>
#include <memory>
#include <span>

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

// Copies `stream`, up to its bound (to its end when it has none), into an
// unnamed temporary file in $TMPDIR, or in /tmp where $TMPDIR names no
// usable directory; gives the file, to be read from its start as often and
// by as many threads as a file can. A pipe is moved in by the kernel
// (splice), never through the program's memory. A failed read of the stream
// names it; a failed write names the temporary directory (a full /tmp).
std::unique_ptr<InputFile> Spool(InputStream& stream);

// The same for the rest of standard input.
std::unique_ptr<InputFile> SpoolStandardInput();

}  // namespace host
