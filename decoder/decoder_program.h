#pragma once
// unvlumo's road from a command line: the help box, the favourites screen,
// or the containers it names, each restored, tested or listed by its own
// run. (vlumo -d hands its process over to unvlumo.)

#include "host/command_line.h"

namespace unvlz {

int RunDecoder(const host::CommandLine& line);

}  // namespace unvlz
