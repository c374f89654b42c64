#pragma once
// One road for both programs from a command line to the runs of its files.
// It decides once, over every file: which face the program shows (the PC's,
// for one file named with no option; a Unix command's otherwise), whether
// standard output carries data, what the runs say, which argument names
// which file (looked up once, the location then used by its run), the
// screens an argument that names no file still asks for, the files of a
// tree (-r), and what --rm removes once every run is done.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/command_line.h"
#include "host/file.h"
#include "host/file_arguments.h"
#include "host/file_runs.h"
#include "host/program.h"
#include "host/unix_face.h"

namespace host {

// What the command line asks of every run of one program.
struct RunSettings {
    bool toStandardOutput = false;      // -c, -o -, or standard input without -o
    std::optional<std::string> output;  // -o FILE
    bool force = false;
    bool testing = false;
};

// What one run did that the road goes on with: whether its result is in
// place, and the file --rm then removes (and which file it was), where
// there is one. Where that file holds bytes the result does not (more
// containers after the one restored), --rm keeps it, and `unused` is the
// line that says so.
struct RunOutcome {
    bool done = false;
    std::optional<NativeLocation> consumed;
    FileIdentity identity;
    std::string unused;
};

// One file's run in its two parts (host/file_runs.h), each with its
// failures caught as RunCaught catches them: `work`, on any thread, gives
// what is left of the run once its new file is complete (nothing where the
// run ended there); `finish`, on the calling thread in the order of the
// files, puts it in place, says the last lines and gives the status. Left's
// `used` names the file the run used up; a finish that succeeds hands it on
// in `outcome`, done. What is left goes as soon as its finish has run, its
// new file and descriptors with it.
// `shownName` names the file for a failure that names none.
template <class Left>
FileFinish RunInTwoParts(RunLines& lines, RunOutcome& outcome, const std::string& shownName,
                         const std::function<std::unique_ptr<Left>()>& work,
                         std::function<int(Left& left, RunLines& lines)> finish) {
    std::shared_ptr<Left> left;
    const int status = RunCaught(
        lines,
        [&] {
            left = work();
            return 0;
        },
        shownName);
    if (status != 0 || !left) return Finished(status);
    return [left, finish = std::move(finish), &outcome, shownName](RunLines& finishLines) mutable {
        const int placed = RunCaught(
            finishLines, [&] { return finish(*left, finishLines); }, shownName);
        if (placed == 0) {
            outcome = left->used;
            outcome.done = true;
        }
        left.reset();
        return placed;
    };
}

// What differs between the two programs on this road.
struct FileProgram {
    const UnixFace& face;
    std::string_view nothingDone;  // "nothing encoded"
    // The name an argument is looked up by: the decoder adds ".vlz" where the
    // final part has no dot.
    std::function<std::string(std::string_view argument)> lookedUpAs;
    // Whether a file met in a tree (-r) is one this program takes.
    std::function<bool(std::string_view name)> takesFromTree;
    // The encoder writes compressed data: refused on a terminal unless
    // forced. The decoder reads it: never from a terminal.
    bool writesCompressedData = false;
    // The screen a single argument that names no file asks for, by the PC's
    // rules (its command tail), as an exit status: nothing when it asks for
    // none. `bare` is true for the screen requests alone ("?", "+", ...),
    // which are no failure.
    std::function<std::optional<int>(std::string_view argument)> screen;
    std::function<bool(std::string_view argument)> bare;
    // The help box, for no argument at a terminal.
    std::function<int()> helpBox;
    // The options the program takes no further (refusals), before anything runs.
    std::function<void(const CommandLine& line, std::size_t files)> refuseOptions;
    // One file's run; `outcome` hears what it consumed.
    std::function<FileFinish(const FileArgument& file, const RunSettings& settings, RunLines& lines, unsigned helpers,
                             RunOutcome& outcome)>
        run;
    // Before the first run, once (the listing's heading).
    std::function<void()> beforeRuns;
    // After the last run, once, where progress lines are shown: the closing
    // lines of the PC's face; `anyDone` says whether a run succeeded.
    std::function<void(RunLines& lines, bool anyDone)> afterRuns;
};

// The whole road; gives the exit status.
int RunFileProgram(const CommandLine& line, const FileProgram& program);

// True when the command line gives any option at all.
bool GivesAnyOption(const CommandLine& line);

// The files of a tree (-r): every regular file below `top` (a directory)
// that `takes`, in the order of their names, directory by directory. Links
// are not followed; each directory is opened once, from the one above. A
// part that cannot be looked into is said in one line and sets `missed`.
std::vector<FileArgument> FilesOfTree(const FileArgument& top, const std::function<bool(std::string_view)>& takes,
                                      bool& missed);

}  // namespace host
