#include "host/start_up.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace host {
namespace {

bool g_closedAtStart[3] = {false, false, false};

// Opens /dev/null on `fd`, which is free; false where it cannot.
bool OpenNullOn(int fd) {
    const int opened = open("/dev/null", O_RDWR);
    // The lowest free number is the one closed; anything else would be a
    // descriptor of no use, and without /dev/null nothing better is there.
    if (opened >= 0 && opened != fd) close(opened);
    return opened == fd;
}

// 256 KiB: a failure's raising, its report and the unwinding of one file's
// run take a few kilobytes; the rest is margin for the run's own frees to
// come back late.
constexpr std::size_t kReserveBytes = 256 * 1024;
std::atomic<void*> g_reserve{nullptr};

}  // namespace

void KeepStandardDescriptorsOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        g_closedAtStart[fd] = true;
        if (!OpenNullOn(fd)) _exit(1);
    }
}

bool ClosedAtStart(int fd) { return fd >= 0 && fd <= 2 && g_closedAtStart[fd]; }

void CloseWhatWasClosed() {
    for (int fd = 0; fd <= 2; ++fd)
        if (g_closedAtStart[fd]) close(fd);
}

void ReopenWhatWasClosed() {
    for (int fd = 0; fd <= 2; ++fd)
        if (g_closedAtStart[fd] && fcntl(fd, F_GETFD) == -1 && !OpenNullOn(fd)) _exit(1);
}

void HoldMemoryReserve() {
    if (g_reserve.load() != nullptr) return;
    void* block = std::malloc(kReserveBytes);
    if (block) std::memset(block, 0, kReserveBytes);  // really taken, not only promised
    void* expected = nullptr;
    if (!g_reserve.compare_exchange_strong(expected, block)) std::free(block);
}

bool ReleaseMemoryReserve() {
    void* reserve = g_reserve.exchange(nullptr);
    if (reserve == nullptr) return false;
    std::free(reserve);
    return true;
}

void AllowAllOpenFiles() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);  // refused, the run keeps the limit it had
}

// Buffers of up to a few megabytes come from the heap, and memory freed stays
// with the process: the threaded roads allocate their slots (megabytes of
// them) once per pass and free them at its end, and handing each back to the
// system unmaps it, which cost about a millisecond of page-table and TLB
// work per pass here, and the next pass faults fresh memory in again. Freed
// memory is taken again by the next allocation, so the peak grows little
// (from 12.0 to 13.4 MiB for the encoder on all 15 CPUs of the benchmark).
void KeepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 8 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

}  // namespace host
