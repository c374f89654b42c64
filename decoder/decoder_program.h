#pragma once
// unvlumo's road from a command line: the help box, the favourites screen,
// or the containers it names, each restored by its own run. `vlumo -d`
// takes the same road.

#include "host/command_line.h"
#include "host/unix_face.h"

namespace unvlz {

// `face` is the program the user called, for its --help and its refusals.
int RunDecoder(const host::CommandLine& line, const host::UnixFace& face);

}  // namespace unvlz
