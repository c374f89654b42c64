#pragma once
// The runs of a program given many files: each file is one run, made
// exactly as its own program run would make it, and its lines come out in
// the order of the arguments. Small files are worked on side by side by
// helper threads, as many as the thread setting allows, a few files ahead of
// the one whose lines are printed; a large file waits for its turn and then
// has every thread to itself, on the threaded road. Memory is that of the
// files in flight, however many there are.

#include <cstddef>
#include <functional>

#include "host/run_lines.h"

namespace host {

// Runs file `index` with `lines` and at most `helpers` helper threads of its
// own; gives its exit status. Catches its own failures.
using FileRun = std::function<int(std::size_t index, RunLines& lines, unsigned helpers)>;

// Whether file `index` is large enough to want the threaded road.
using IsLarge = std::function<bool(std::size_t index)>;

// Runs the files 0 .. count - 1 and gives 0 when every run did, else 1.
// `sideBySide` false keeps to one file at a time (their output shares one
// stream). `quiet` drops the progress and closing lines.
int RunFiles(std::size_t count, bool quiet, bool sideBySide, const IsLarge& large, const FileRun& run);

}  // namespace host
