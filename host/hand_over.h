#pragma once
// Handing the process over to the program installed beside this one, for
// work that is that program's (vlumo -d is unvlumo's run).

#include <string>
#include <string_view>

namespace host {

// Why a hand-over did not happen: the program looked for, and the error.
struct HandOverFailure {
    std::string program;
    int error = 0;
};

// Runs, in this process, the program named `prefix` followed by this
// program's own file name, in this program's own directory (unvlumo beside
// vlumo, unvlumo_x beside vlumo_x), with the same arguments: its exit status
// is then the run's. The descriptors and signals are as this process found
// them. Returns only where that program cannot be run, saying why.
HandOverFailure HandOver(std::string_view prefix, int argc, char** argv);

}  // namespace host
