#include "host/cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

#include "host/failure.h"

namespace host {
namespace {

constexpr std::size_t kSlots = 4;
constexpr std::size_t kPathBytes = 4096;

struct Slot {
    std::atomic<bool> used{false};
    char path[kPathBytes] = {};
};

std::array<Slot, kSlots> g_slots;
std::atomic<void (*)()> g_restoreHook{nullptr};

extern "C" void OnStopSignal(int sig) {
    for (Slot& slot : g_slots)
        if (slot.used.load()) unlink(slot.path);
    if (auto hook = g_restoreHook.load()) hook();
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void InstallCleanupHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // SIGPIPE: a print into a pipe whose reader has gone (the fatal-error
    // report among them, made while the temporary file is still there).
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&action.sa_mask, sig);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(sig, &action, nullptr);
    // A file-size limit then fails the write (EFBIG, a full disk to the
    // program) instead of ending the run with its temporary file in place.
    signal(SIGXFSZ, SIG_IGN);
}

int HoldTemporaryFile(const char* path) {
    const std::size_t length = std::strlen(path);
    if (length >= kPathBytes) throw HostError(FailureKind::BadFileName, path);
    for (std::size_t i = 0; i < kSlots; ++i) {
        Slot& slot = g_slots[i];
        if (slot.used.load()) continue;
        std::memcpy(slot.path, path, length + 1);
        slot.used.store(true);
        return static_cast<int>(i);
    }
    throw HostError(FailureKind::Other, "too many temporary files");
}

void ReleaseTemporaryFile(int slot) {
    if (slot >= 0 && static_cast<std::size_t>(slot) < kSlots) g_slots[slot].used.store(false);
}

void SetSignalRestoreHook(void (*hook)()) { g_restoreHook.store(hook); }

}  // namespace host
