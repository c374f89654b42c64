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

// Every signal whose default action ends the process, but SIGKILL and SIGSTOP
// (which cannot be caught) and SIGXFSZ (ignored instead). The real-time
// signals, which also end a process by default, are added at run time, since
// their range is the C library's to choose.
constexpr int kEndingSignals[] = {
    SIGHUP,
    SIGINT,
    SIGQUIT,
    SIGUSR1,
    SIGUSR2,
    SIGPIPE,
    SIGALRM,
    SIGTERM,
    SIGXCPU,
    SIGVTALRM,
    SIGPROF,
    SIGIO,
    SIGPWR,
    SIGSTKFLT,
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The fault signals too (a "kill -SEGV" as much as a real fault). The
    // sanitizer builds leave them to the sanitizer, whose report says where
    // the fault happened.
    SIGILL,
    SIGTRAP,
    SIGABRT,
    SIGBUS,
    SIGFPE,
    SIGSEGV,
    SIGSYS,
#endif
};

template <typename Each>
void ForEachEndingSignal(Each each) {
    for (const int sig : kEndingSignals) each(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) each(sig);
}

extern "C" void OnStopSignal(int sig) {
    RemoveHeldTemporaryFiles();
    RunSignalRestoreHook();
    // Every handled signal is blocked while this runs, so the one raised here
    // arrives when the handler returns, with its default action: the process
    // ends by the signal that stopped it. A fault signal from the hardware
    // faults again on the same instruction, now with the default action.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void InstallCleanupHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // SIGPIPE among them: a print into a pipe whose reader has gone (the
    // fatal-error report among them, made while the temporary file is still
    // there).
    ForEachEndingSignal([&](int sig) { sigaddset(&action.sa_mask, sig); });
    ForEachEndingSignal([&](int sig) {
        // A signal the parent ignored stays ignored (nohup, a shell's
        // background job with SIGINT and SIGQUIT ignored), at every moment:
        // the disposition is read before the handler is set, since a handler
        // set first and taken back once the old disposition shows "ignore"
        // ends the run of a signal that arrives in between (about one start
        // in a few thousand under a stream of SIGHUP).
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
    });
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

void RemoveHeldTemporaryFiles() {
    for (Slot& slot : g_slots)
        if (slot.used.load()) unlink(slot.path);
}

void (*SetSignalRestoreHook(void (*hook)()))() { return g_restoreHook.exchange(hook); }

void RunSignalRestoreHook() {
    if (auto hook = g_restoreHook.load()) hook();
}

}  // namespace host
