#pragma once
// When a complete new file is durable: its bytes and attributes on the disk,
// so that a name given to it afterwards never names, after a crash, a file
// shorter than the one that was complete.
//
// A sync of its own per file costs each file a journal commit and a flush of
// the disk's cache: on a disk, most of what a small file's run costs. So
// where one call makes everything written to a file system durable (syncfs,
// on the file systems known to do that whole and to report a failure), a
// complete file waits for the next such call, and the files completed
// meanwhile share it: the runs of many files (host/file_runs.h) put off
// their placements until a batch of files is complete, and then sync once.
// The price is that the one call also waits for what other programs wrote
// to that file system. Anywhere else each file is synced by itself as it is
// completed, on the thread that completed it.
//
// Either way a file is named only once it is durable (host/destination.cpp
// asks), and a failed sync fails the files it was to make durable, each
// with its own error: where the shared call fails, every file it covered is
// then synced by itself, so a failure is told only to the files it concerns,
// in the words of its own error.

#include <cstdint>
#include <memory>
#include <string>

#include "host/thread_pool.h"

namespace host {

class DirectoryHandle;
struct CompleteFile;

// What a new file in `directory` will wait for, looked up before its first
// byte is written: the shared sync of its file system, or none (it is then
// synced by itself). The shared call is made through a descriptor opened the
// first time, before any file it covers is written, so it hears of every
// failure to write them back.
struct SharedSync;
SharedSync* SharedSyncFor(const DirectoryHandle& directory);

// A complete file waiting to be durable.
class DurabilityWait {
public:
    explicit DurabilityWait(std::shared_ptr<CompleteFile> file) : file_(std::move(file)) {}
    ~DurabilityWait();
    DurabilityWait(const DurabilityWait&) = delete;
    DurabilityWait& operator=(const DurabilityWait&) = delete;

    // Returns once the file is durable: at once where a sync since its
    // completion made it so, else after syncing every file waiting now.
    // A failure to sync it is a HostError naming the file.
    void Await();

private:
    std::shared_ptr<CompleteFile> file_;
};

// How many shared syncs of `shared` have failed so far (0 for none): taken
// when a file is begun, for its MakeDurable.
std::uint64_t FailedSyncsOf(const SharedSync* shared);

// The file open as `fd`, complete (its last byte written, its attributes
// set), is to be made durable. With no shared sync (`shared` is nullptr) it
// is synced now, and nothing is left to wait for; otherwise it waits for the
// next SyncWaitingFiles, and where a shared sync failed after it was begun
// (`failedBefore` is no longer FailedSyncsOf), it is synced by itself even
// when the next shared sync succeeds. `fd` stays open until the wait is gone.
// A failure of a sync made now is a HostError naming `shownName`;
// `faultPath` names the file for the fault plans.
std::unique_ptr<DurabilityWait> MakeDurable(int fd, SharedSync* shared, std::uint64_t failedBefore,
                                            const std::string& shownName, const std::string& faultPath);

// Makes every file waiting now durable: one shared call per file system (a
// file alone on its file system is synced by itself). Never throws: a
// failure stays with the files it concerns, for their Await.
void SyncWaitingFiles();

// The files completed so far, as a mark: every file completed before the
// call is covered by it. Settled says whether each file a mark covers is
// synced (durable, or its failure kept for its Await); Settle makes it so,
// by syncing now, or by waiting for the syncs in the background.
std::uint64_t CompletedMark();
bool Settled(std::uint64_t mark);
void Settle(std::uint64_t mark);

// Once started, and until it goes, a helper thread of the pool syncs the
// waiting files as soon as any wait: one sync covers whatever was completed
// while the one before it ran, so the files of a run are synced while its
// other files are worked on and placed, and a slow disk makes fewer, larger
// syncs. Started where a file first waits (none where nothing does, as on a
// file system in memory), by the thread that owns it; where the pool lends
// no thread, Settle syncs instead.
class BackgroundSyncs {
public:
    BackgroundSyncs() = default;
    ~BackgroundSyncs();
    BackgroundSyncs(const BackgroundSyncs&) = delete;
    BackgroundSyncs& operator=(const BackgroundSyncs&) = delete;

    void Start();
    void operator()(unsigned index);  // the helper's loop

private:
    std::unique_ptr<Crew> crew_;
};

}  // namespace host
