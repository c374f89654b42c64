#include "host/file_runs.h"

#include <vector>

#include "host/helper_threads.h"
#include "host/thread_setting.h"

namespace host {

int RunFiles(std::size_t count, bool quiet, bool sideBySide, const IsLarge& large, const FileRun& run) {
    const unsigned helpers = ThreadCount() - 1;
    int status = 0;
    if (count < 2 || helpers == 0 || !sideBySide) {
        for (std::size_t i = 0; i < count; ++i) {
            ConsoleLines lines(quiet);
            if (run(i, lines, helpers) != 0) status = 1;
        }
        return status;
    }
    struct Slot {
        KeptLines lines;
        int status = 0;
        bool deferred = false;  // large: run by the owner in its turn, with every thread
    };
    const unsigned depth = DepthFor(helpers);
    std::vector<Slot> slots(depth, Slot{KeptLines(quiet)});
    RunOrdered(
        helpers, count, depth,
        [&](std::uint64_t piece, unsigned slot) {
            Slot& s = slots[slot];
            s.deferred = large(piece);
            if (!s.deferred) s.status = run(piece, s.lines, 0);
        },
        [&](std::uint64_t piece, unsigned slot) {
            Slot& s = slots[slot];
            if (s.deferred) {
                // The helpers stop once they are `depth` files ahead, so this
                // run soon has the CPUs to itself.
                ConsoleLines lines(quiet);
                s.status = run(piece, lines, helpers);
            } else {
                s.lines.PlayBack();
            }
            if (s.status != 0) status = 1;
        });
    return status;
}

}  // namespace host
