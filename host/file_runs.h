#pragma once
// The runs of a program given many files: each file is one run, made
// exactly as its own program run would make it, and its lines come out in
// the order of the arguments. Small files are worked on side by side by
// helper threads, as many as the thread setting allows, a few files ahead of
// the one whose lines are printed; a large file waits for its turn and then
// has every thread to itself, on the threaded road. Memory is that of the
// files in flight, however many there are.
//
// A run comes in two parts. Its work (reading, coding, writing a complete
// new file) may be done on any thread; what is left (putting the new file
// in place and saying the last lines) is done on the calling thread, in the
// order of the files. So where two files of one run would go under the same
// name, the outcome is the one a run of one file at a time, in argument
// order, gives: the first takes the name, and the second finds it taken.
//
// Where the new files' file system lets one sync make many files durable
// (host/durability.h), the owner puts off what is left of the finished
// small files until a batch of them is complete, syncs once, and only then
// places them and says their lines, still in order: a run of thousands of
// files syncs a few times, not once a file.

#include <cstddef>
#include <functional>

#include "host/run_lines.h"

namespace host {

// What is left of a file's run once its work is done: gives the run's exit
// status. Catches its own failures.
using FileFinish = std::function<int(RunLines& lines)>;

// A finish for a run that has ended already, with `status`.
FileFinish Finished(int status);

// Does file `index`'s work with `lines` and at most `helpers` helper threads
// of its own; gives what is left. Catches its own failures.
using FileRun = std::function<FileFinish(std::size_t index, RunLines& lines, unsigned helpers)>;

// Whether file `index` is large enough to want every thread.
using WantsEveryThread = std::function<bool(std::size_t index)>;

struct FileRunOptions {
    // What the runs say.
    LineOptions lines;
    // False keeps to one file at a time (their output shares one stream).
    bool sideBySide = true;
};

// Runs the files 0 .. count - 1 and gives 0 when every run did, else 1. The
// directories new files went into are made durable once, at the end. Each
// run's lines are written once its file is in place, in the order of the
// files.
int RunFiles(std::size_t count, const FileRunOptions& options, const WantsEveryThread& large, const FileRun& run);

}  // namespace host
