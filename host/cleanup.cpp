#include "host/cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "host/console.h"
#include "host/failure.h"
#include "host/fault_injection.h"
#include "host/thread_setting.h"

namespace host {
namespace {

// One file in flight per thread at most, and a run has at most kMostThreads
// threads; a few more for the owner's own files (a restored file and the
// spool of its container, say).
constexpr std::size_t kSlots = kMostThreads + 16;

struct Slot {
    std::atomic<bool> used{false};
    int directory = -1;
    char name[kHeldNameBytes] = {};
};

std::array<Slot, kSlots> g_slots;
std::atomic<void (*)()> g_restoreHook{nullptr};
std::atomic<void (*)()> g_resumeHook{nullptr};
struct sigaction g_fileSizeAtStart {};

// The namings under way, and whether a stop signal has begun its removal.
std::atomic<int> g_namings{0};
std::atomic<bool> g_stopping{false};
thread_local bool t_naming = false;

// Waits, in the handler, for the other threads' namings to end. Bounded: a
// naming stuck in the file system (a hung network share) must not keep the
// process from ending; 2 s is thousands of times what a naming takes.
void AwaitNamings() {
    const int own = t_naming ? 1 : 0;
    for (int waited = 0; g_namings.load() > own && waited < 2000; ++waited) {
        const timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
}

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
    // The calls below may set errno; the interrupted code must find it as it
    // was, should the handler return before the process ends.
    const int savedErrno = errno;
    g_stopping = true;
    AwaitNamings();
    RemoveHeldTemporaryFiles();
    RunSignalRestoreHook();
    EndOpenLineFromSignal();
    // Every handled signal is blocked while this runs, so the one raised here
    // arrives when the handler returns, with its default action: the process
    // ends by the signal that stopped it. A fault signal from the hardware
    // faults again on the same instruction, now with the default action.
    signal(sig, SIG_DFL);
    raise(sig);
    errno = savedErrno;
}

extern "C" void OnContinue(int) {
    const int saved = errno;
    if (auto hook = g_resumeHook.load()) hook();
    errno = saved;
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
    // A signal the parent ignored stays ignored (nohup, a shell's background
    // job with SIGINT and SIGQUIT ignored), at every moment. One call a
    // signal sets the handler and gives the old disposition, and where that
    // was "ignore" a second puts it back; in between the signals are
    // blocked, so one that arrives waits, and is discarded when "ignore"
    // comes back (unblocked, such a signal ended the run about one start in
    // a few thousand under a stream of SIGHUP). Reading each disposition
    // before setting it costs twice the calls: 50 us of a small file's run.
    // The process has one thread yet, so the mask of this one holds them all.
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &action.sa_mask, &before);
    ForEachEndingSignal([&](int sig) {
        struct sigaction old {};
        if (sigaction(sig, &action, &old) == 0 && old.sa_handler == SIG_IGN) sigaction(sig, &old, nullptr);
    });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    struct sigaction resume {};
    resume.sa_handler = OnContinue;
    sigemptyset(&resume.sa_mask);
    resume.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &resume, nullptr);
    // A file-size limit then fails the write (EFBIG, a full disk to the
    // program) instead of ending the run with its temporary file in place.
    sigaction(SIGXFSZ, nullptr, &g_fileSizeAtStart);
    signal(SIGXFSZ, SIG_IGN);
}

void ResetForAnotherProgram() {
    // The handlers go by themselves with exec; an ignored signal would stay.
    sigaction(SIGXFSZ, &g_fileSizeAtStart, nullptr);
}

void TakeBackAfterAnotherProgram() { signal(SIGXFSZ, SIG_IGN); }

int HoldTemporaryFile(int directoryFd, const char* name) {
    const std::size_t length = std::strlen(name);
    if (length >= kHeldNameBytes) throw HostError(FailureKind::BadFileName, name);
    // Threads of a run that writes several files take slots side by side,
    // one at a time; the handler never takes the lock, it reads `used`, which
    // is published after the slot is filled.
    static std::mutex claiming;
    const std::lock_guard lock(claiming);
    for (std::size_t i = 0; i < kSlots; ++i) {
        Slot& slot = g_slots[i];
        if (slot.used.load()) continue;
        slot.directory = directoryFd;
        std::memcpy(slot.name, name, length + 1);
        slot.used.store(true);
        return static_cast<int>(i);
    }
    throw HostError(FailureKind::Other, "too many temporary files");
}

void ReleaseTemporaryFile(int slot) {
    if (slot >= 0 && static_cast<std::size_t>(slot) < kSlots) g_slots[slot].used.store(false);
}

TemporaryNaming::TemporaryNaming() {
    g_namings.fetch_add(1);
    t_naming = true;
    // Counted first, then the flag read: a handler that set the flag before
    // this count waits for nothing of ours, so this thread must not name.
    while (g_stopping.load()) {
        g_namings.fetch_sub(1);
        t_naming = false;
        // The process ends in a moment, by the handler's signal.
        for (;;) pause();
    }
    // Counted and about to name: where a test build holds a helper while a
    // stop signal is taken, so that the handler surely meets a naming under
    // way. Nothing fails here.
    static_cast<void>(fault::Injected(fault::Operation::Naming));
}

TemporaryNaming::~TemporaryNaming() {
    t_naming = false;
    g_namings.fetch_sub(1);
}

void RemoveHeldTemporaryFiles() {
    for (Slot& slot : g_slots)
        if (slot.used.load()) unlinkat(slot.directory, slot.name, 0);
}

void (*SetSignalRestoreHook(void (*hook)()))() { return g_restoreHook.exchange(hook); }

void (*SetSignalResumeHook(void (*hook)()))() { return g_resumeHook.exchange(hook); }

void RunSignalRestoreHook() {
    if (auto hook = g_restoreHook.load()) hook();
}

}  // namespace host
