#include "host/durability.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "host/directory.h"
#include "host/failure.h"
#include "host/fault_injection.h"

namespace host {

using fault::Injected;
using fault::Operation;

// One file system whose files share their sync.
struct SharedSync {
    int fd = -1;            // a directory of it, open for reading: the shared call goes through it
    bool inMemory = false;  // a file system in memory: a crash loses it whole, and a sync keeps nothing
    // How many shared calls failed so far. A failure to write back is told
    // to one call only, and may be of a file still being written then,
    // which a later call that succeeds would then seem to cover.
    std::atomic<std::uint64_t> failed{0};
};

// A complete file that waits for a sync. Its descriptor is used under the
// lock only, and the file's owner withdraws it under the lock before closing
// it, so a sync never touches a descriptor that went (or was reused).
struct CompleteFile {
    enum class State { Waiting, Durable, Failed, Withdrawn };
    std::mutex mutex;
    State state = State::Waiting;
    int error = 0;
    int fd = -1;
    SharedSync* shared = nullptr;
    std::uint64_t failedBefore = 0;  // shared->failed when the file was begun
    std::string shownName;
    std::string faultPath;
};

namespace {

// Since Linux 5.8 syncfs reports a failure to write back any file of its file
// system since its descriptor was opened; before, it said nothing of it.
bool SyncfsReportsFailures() {
    static const bool reports = [] {
        utsname u{};
        int major = 0, minor = 0;
        if (uname(&u) != 0 || std::sscanf(u.release, "%d.%d", &major, &minor) != 2) return false;
        return major > 5 || (major == 5 && minor >= 8);
    }();
    return reports;
}

// The file systems whose syncfs makes every file written to them durable,
// its data and its inode, in one call: the journalled and copy-on-write ones
// write back every dirty inode and commit once. Elsewhere (a network or FUSE
// file system, whose server may keep its own cache until a file's own fsync)
// each file is synced by itself.
bool SharesSyncs(long type) {
    switch (type) {
        case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC: return true;
        default: return false;
    }
}

// A file system in memory, whose fsync does nothing.
bool InMemory(long type) { return type == TMPFS_MAGIC || type == RAMFS_MAGIC; }
SharedSync g_inMemory{-1, true};

std::mutex g_systemsMutex;
std::map<dev_t, SharedSync> g_systems;  // never shrinks: a run meets few file systems

// Serialises the syncs, so a file another thread is syncing is settled by
// the time a later sync returns.
std::mutex g_syncing;

// Under g_waitingMutex: the files waiting, how many were ever completed
// and how many of those are settled (the marks), and the background syncs.
std::mutex g_waitingMutex;
std::vector<std::shared_ptr<CompleteFile>> g_waiting;
std::uint64_t g_completed = 0;
std::uint64_t g_settled = 0;
bool g_background = false;           // a helper syncs as files come
bool g_stopping = false;             // and is to stop
std::condition_variable g_work;      // files wait, or the helper is to stop
std::condition_variable g_progress;  // more files are settled

// Syncs `file` by itself, under its lock; gives 0 or the errno.
int SyncAlone(CompleteFile& file) {
    return (Injected(Operation::Sync, file.faultPath.c_str()) ? -1 : fsync(file.fd)) == 0 ? 0 : errno;
}

void Settle(CompleteFile& file, int error) {
    file.state = error == 0 ? CompleteFile::State::Durable : CompleteFile::State::Failed;
    file.error = error;
}

}  // namespace

SharedSync* SharedSyncFor(const DirectoryHandle& directory) {
    const DirectoryFacts& facts = directory.Facts();
    if (facts.known && InMemory(facts.fileSystemType)) return &g_inMemory;
    if (!facts.known || !SharesSyncs(facts.fileSystemType) || !SyncfsReportsFailures()) return nullptr;
    const std::lock_guard lock(g_systemsMutex);
    SharedSync& shared = g_systems[facts.device];
    if (shared.fd < 0) shared.fd = Injected(Operation::OpenDirectory) ? -1 : directory.OpenForReading();
    return shared.fd >= 0 ? &shared : nullptr;
}

std::uint64_t FailedSyncsOf(const SharedSync* shared) {
    return shared == nullptr ? 0 : shared->failed.load(std::memory_order_acquire);
}

std::unique_ptr<DurabilityWait> MakeDurable(int fd, SharedSync* shared, std::uint64_t failedBefore,
                                            const std::string& shownName, const std::string& faultPath) {
    if (shared == nullptr) {
        if ((Injected(Operation::Sync, faultPath.c_str()) ? -1 : fsync(fd)) != 0) ThrowSystemError(errno, shownName);
        return nullptr;
    }
    if (shared->inMemory) return nullptr;
    auto file = std::make_shared<CompleteFile>();
    file->fd = fd;
    file->shared = shared;
    file->failedBefore = failedBefore;
    file->shownName = shownName;
    file->faultPath = faultPath;
    {
        const std::lock_guard lock(g_waitingMutex);
        g_waiting.push_back(file);
        ++g_completed;
    }
    g_work.notify_one();
    return std::make_unique<DurabilityWait>(std::move(file));
}

void SyncWaitingFiles() {
    const std::lock_guard syncing(g_syncing);
    std::vector<std::shared_ptr<CompleteFile>> batch;
    std::uint64_t covered = 0;
    {
        const std::lock_guard lock(g_waitingMutex);
        batch.swap(g_waiting);
        covered = g_completed;
    }
    // One group per file system, in the order the files were completed.
    std::map<SharedSync*, std::vector<CompleteFile*>> groups;
    for (const auto& file : batch) groups[file->shared].push_back(file.get());
    for (auto& [shared, files] : groups) {
        if (files.size() > 1) {
            const int synced = Injected(Operation::SyncFs) ? -1 : syncfs(shared->fd);
            if (synced == 0) {
                // A file begun before a shared call failed may be the one
                // that failure was of: only its own sync can tell.
                const std::uint64_t failed = shared->failed.load(std::memory_order_acquire);
                for (CompleteFile* file : files) {
                    const std::lock_guard lock(file->mutex);
                    if (file->state == CompleteFile::State::Waiting)
                        Settle(*file, file->failedBefore == failed ? 0 : SyncAlone(*file));
                }
                continue;
            }
            // Some file of this file system was not written back: its own
            // sync tells which, and the others are durable by theirs.
            shared->failed.fetch_add(1, std::memory_order_acq_rel);
        }
        for (CompleteFile* file : files) {
            const std::lock_guard lock(file->mutex);
            if (file->state == CompleteFile::State::Waiting) Settle(*file, SyncAlone(*file));
        }
    }
    {
        const std::lock_guard lock(g_waitingMutex);
        g_settled = std::max(g_settled, covered);
    }
    g_progress.notify_all();
}

std::uint64_t CompletedMark() {
    const std::lock_guard lock(g_waitingMutex);
    return g_completed;
}

bool Settled(std::uint64_t mark) {
    const std::lock_guard lock(g_waitingMutex);
    return g_settled >= mark;
}

void Settle(std::uint64_t mark) {
    {
        std::unique_lock lock(g_waitingMutex);
        if (g_background) g_progress.wait(lock, [&] { return g_settled >= mark || !g_background; });
        if (g_settled >= mark) return;
    }
    SyncWaitingFiles();
}

void BackgroundSyncs::Start() {
    if (crew_) return;
    {
        const std::lock_guard lock(g_waitingMutex);
        g_background = true;
        g_stopping = false;
    }
    crew_ = std::make_unique<Crew>(1u, *this);
    if (crew_->Size() == 0) {
        const std::lock_guard lock(g_waitingMutex);
        g_background = false;
    }
}

BackgroundSyncs::~BackgroundSyncs() {
    if (!crew_) return;
    {
        const std::lock_guard lock(g_waitingMutex);
        g_stopping = true;
    }
    g_work.notify_all();
    crew_->Join();
    const std::lock_guard lock(g_waitingMutex);
    g_background = false;
    g_stopping = false;
}

void BackgroundSyncs::operator()(unsigned) {
    try {
        for (;;) {
            {
                std::unique_lock lock(g_waitingMutex);
                g_work.wait(lock, [] { return g_stopping || g_completed > g_settled; });
                if (g_stopping) break;
            }
            SyncWaitingFiles();
        }
    } catch (...) {
        // Out of memory: what waits is synced by Settle instead.
    }
    const std::lock_guard lock(g_waitingMutex);
    g_background = false;
    g_progress.notify_all();
}

void DurabilityWait::Await() {
    {
        const std::lock_guard lock(file_->mutex);
        if (file_->state == CompleteFile::State::Durable) return;
    }
    // Waiting still, or being synced by another thread right now: this sync
    // waits for that one, and covers the file if it does not.
    SyncWaitingFiles();
    const std::lock_guard lock(file_->mutex);
    // A batch that ran out of memory before its sync left it waiting.
    if (file_->state == CompleteFile::State::Waiting) Settle(*file_, SyncAlone(*file_));
    if (file_->state == CompleteFile::State::Failed) ThrowSystemError(file_->error, file_->shownName);
}

DurabilityWait::~DurabilityWait() {
    const std::lock_guard lock(file_->mutex);
    if (file_->state == CompleteFile::State::Waiting) file_->state = CompleteFile::State::Withdrawn;
    file_->fd = -1;
}

}  // namespace host
