#include "host/file_runs.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "host/destination.h"
#include "host/helper_threads.h"
#include "host/thread_setting.h"

namespace host {
namespace {

int RunEveryFile(std::size_t count, const FileRunOptions& options, const WantsEveryThread& large, const FileRun& run) {
    const unsigned helpers = ThreadCount() - 1;
    int status = 0;
    if (count < 2 || helpers == 0 || !options.sideBySide) {
        for (std::size_t i = 0; i < count; ++i) {
            RunLines lines(options.lines, true);
            if (run(i, lines, helpers)(lines) != 0) status = 1;
            lines.PlayBack();
        }
        return status;
    }
    // A piece of work is a few files in a row: a file of a few kilobytes
    // takes less time than handing a piece from a helper to the owner.
    constexpr std::size_t kFilesPerPiece = 8;
    struct Done {
        RunLines lines;
        FileFinish finish;
        bool deferred = false;  // large: run by the owner in its turn, with every thread
    };
    const unsigned depth = DepthFor(helpers);
    std::vector<std::vector<Done>> slots(depth,
                                         std::vector<Done>(kFilesPerPiece, Done{RunLines(options.lines), {}, false}));
    const std::uint64_t pieces = (count + kFilesPerPiece - 1) / kFilesPerPiece;
    const auto filesOf = [&](std::uint64_t piece) {
        const std::size_t first = static_cast<std::size_t>(piece) * kFilesPerPiece;
        return std::pair{first, std::min(count, first + kFilesPerPiece)};
    };
    RunOrdered(
        helpers, pieces, depth,
        [&](std::uint64_t piece, unsigned slot) {
            const auto [first, end] = filesOf(piece);
            for (std::size_t i = first; i < end; ++i) {
                Done& d = slots[slot][i - first];
                d.deferred = large(i);
                if (!d.deferred) d.finish = run(i, d.lines, 0);
            }
        },
        [&](std::uint64_t piece, unsigned slot) {
            const auto [first, end] = filesOf(piece);
            for (std::size_t i = first; i < end; ++i) {
                Done& d = slots[slot][i - first];
                int fileStatus = 0;
                if (d.deferred) {
                    // The helpers stop once they are `depth` pieces ahead, so
                    // this run soon has the CPUs to itself.
                    RunLines lines(options.lines, true);
                    fileStatus = run(i, lines, helpers)(lines);
                    lines.PlayBack();
                } else {
                    fileStatus = d.finish(d.lines);
                    d.finish = nullptr;
                    d.lines.PlayBack();
                }
                if (fileStatus != 0) status = 1;
            }
        });
    return status;
}

}  // namespace

FileFinish Finished(int status) {
    return [status](RunLines&) { return status; };
}

int RunFiles(std::size_t count, const FileRunOptions& options, const WantsEveryThread& large, const FileRun& run) {
    const int status = RunEveryFile(count, options, large, run);
    SyncPlacedDirectories();
    return status;
}

}  // namespace host
