#include "host/file_runs.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "host/destination.h"
#include "host/directory.h"
#include "host/durability.h"
#include "host/helper_threads.h"
#include "host/thread_setting.h"

namespace host {
namespace {

// At most this many finished files wait for one shared sync, and none longer
// than kLongestWait: a run of thousands of small files syncs a few times,
// and its lines still come out as it goes.
constexpr std::size_t kMostWaiting = 2048;
constexpr auto kLongestWait = std::chrono::milliseconds(500);

// The descriptors open now; nothing when /proc cannot tell.
std::optional<std::uint64_t> OpenDescriptors() {
    const auto names = ReadEntryNames(open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!names) return std::nullopt;
    return names->size() - 1;  // the one the listing itself holds
}

// How many finished files may wait for a shared sync: each holds its new
// file open, so they take half of the descriptors left beside those open now
// and those the threads need (host/thread_setting.h); one, the file itself,
// where that leaves none.
std::size_t MostWaiting(unsigned threads) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
    const std::optional<std::uint64_t> open = OpenDescriptors();
    if (!open) return 1;
    const std::uint64_t most = limit.rlim_cur == RLIM_INFINITY ? kMostWaiting : limit.rlim_cur;
    const std::uint64_t taken = *open + kDescriptorsPerThread * threads + kDescriptorsSpare;
    if (most <= taken + 2) return 1;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>((most - taken) / 2, 1, kMostWaiting));
}

// Grows the table of descriptors to `count` at once, while the helpers do not
// run yet: grown later, from a thread of many, each doubling waits until
// every thread has passed a quiescent point (an RCU grace period, up to
// milliseconds) with the opening thread held meanwhile.
void MakeRoomForDescriptors(std::size_t count) {
    const int probe = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(count));
    if (probe >= 0) close(probe);
}

// What is left of finished files' runs, put off until their new files are
// durable: each waits behind the ones before it, and is finished (placed,
// its lines said) once the sync that covers it is done. With syncs in the
// background the owner never waits for one but when too many files wait
// (each holds its new file open); with none, it syncs once a batch is full
// or its first file has waited long enough.
class WaitingFinishes {
public:
    // Whatever still waits when a failure ends the run is dropped with its
    // new file, unnamed.
    WaitingFinishes(std::size_t most, BackgroundSyncs* background, int& status)
        : most_(most), background_(background), status_(status) {}
    WaitingFinishes(const WaitingFinishes&) = delete;
    WaitingFinishes& operator=(const WaitingFinishes&) = delete;

    void Add(RunLines&& lines, FileFinish&& finish) {
        waiting_.push_back({std::move(lines), std::move(finish), CompletedMark(), std::chrono::steady_clock::now()});
        if (background_ && !Settled(waiting_.back().mark)) background_->Start();
        FinishSettled();
        if (waiting_.empty()) return;
        if (waiting_.size() >= most_) {
            Settle(background_ ? waiting_.front().mark : waiting_.back().mark);
        } else if (!background_ && std::chrono::steady_clock::now() - waiting_.front().added >= kLongestWait) {
            Settle(waiting_.back().mark);
        }
        FinishSettled();
    }

    void FinishAll() {
        if (waiting_.empty()) return;
        Settle(waiting_.back().mark);
        FinishSettled();
    }

private:
    struct Waiting {
        RunLines lines;
        FileFinish finish;
        std::uint64_t mark;  // the files completed before it was done
        std::chrono::steady_clock::time_point added;
    };

    void FinishSettled() {
        while (!waiting_.empty() && Settled(waiting_.front().mark)) {
            Waiting& w = waiting_.front();
            if (w.finish(w.lines) != 0) status_ = 1;
            w.lines.PlayBack();
            waiting_.pop_front();
        }
    }

    const std::size_t most_;
    BackgroundSyncs* const background_;
    int& status_;
    std::deque<Waiting> waiting_;
};

int RunEveryFile(std::size_t count, const FileRunOptions& options, const WantsEveryThread& large, const FileRun& run) {
    const unsigned helpers = ThreadCount() - 1;
    int status = 0;
    if (count < 2 || helpers == 0 || !options.sideBySide) {
        // Files whose output shares one stream wait for nothing: their lines
        // keep their place beside the data.
        WaitingFinishes waiting(count < 2 || !options.sideBySide ? 1 : MostWaiting(helpers + 1), nullptr, status);
        for (std::size_t i = 0; i < count; ++i) {
            // A large file runs alone, its progress shown as it goes.
            if (large(i) || !options.sideBySide || count < 2) {
                waiting.FinishAll();
                RunLines lines(options.lines, true);
                if (run(i, lines, helpers)(lines) != 0) status = 1;
                lines.PlayBack();
                continue;
            }
            RunLines lines(options.lines);
            FileFinish finish = run(i, lines, helpers);
            waiting.Add(std::move(lines), std::move(finish));
        }
        waiting.FinishAll();
        return status;
    }
    const std::size_t most = MostWaiting(helpers + 1);
    if (const auto open = OpenDescriptors())
        MakeRoomForDescriptors(*open + most + kDescriptorsPerThread * (helpers + 1) + kDescriptorsSpare);
    BackgroundSyncs syncs;
    WaitingFinishes waiting(most, &syncs, status);
    // A piece of work is a few files in a row: a file of a few kilobytes
    // takes less time than handing a piece from a helper to the owner.
    constexpr std::size_t kFilesPerPiece = 8;
    struct Done {
        RunLines lines;
        FileFinish finish;
        bool deferred = false;  // large: run by the owner in its turn, with every thread
    };
    // Every thread the setting allows works on files: the owner's own part
    // (placing each file and saying its lines) takes a small share of one
    // CPU, which on two CPUs would otherwise leave one of them idle.
    const unsigned workers = helpers + 1;
    const unsigned depth = DepthFor(workers);
    std::vector<std::vector<Done>> slots(depth,
                                         std::vector<Done>(kFilesPerPiece, Done{RunLines(options.lines), {}, false}));
    const std::uint64_t pieces = (count + kFilesPerPiece - 1) / kFilesPerPiece;
    const auto filesOf = [&](std::uint64_t piece) {
        const std::size_t first = static_cast<std::size_t>(piece) * kFilesPerPiece;
        return std::pair{first, std::min(count, first + kFilesPerPiece)};
    };
    RunOrdered(
        workers, pieces, depth,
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
                if (d.deferred) {
                    // The helpers stop once they are `depth` pieces ahead, so
                    // this run soon has the CPUs to itself.
                    waiting.FinishAll();
                    RunLines lines(options.lines, true);
                    if (run(i, lines, helpers)(lines) != 0) status = 1;
                    lines.PlayBack();
                } else {
                    waiting.Add(std::exchange(d.lines, RunLines(options.lines)), std::exchange(d.finish, nullptr));
                }
            }
        });
    waiting.FinishAll();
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
