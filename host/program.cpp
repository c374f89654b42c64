#include "host/program.h"

#include <fcntl.h>
#include <malloc.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "host/cleanup.h"
#include "host/console.h"
#include "host/failure.h"
#include "host/run_lines.h"

namespace host {
namespace {

// Each thread runs its own file's steps.
thread_local const char* g_step = "start-up";
std::vector<std::function<void()>> g_endRoutines;
std::atomic<bool> g_fatalReported{false};
std::string_view g_program = "vlumo";
bool g_dosFace = false;

void RunEndRoutines() {
    while (!g_endRoutines.empty()) {
        auto routine = std::move(g_endRoutines.back());
        g_endRoutines.pop_back();
        try {
            routine();
        } catch (...) {
        }
    }
}

// The terminal's modes while the key prompt has changed them, for the signal
// handler to put back (Ctrl-C and Ctrl-\ still work at the prompt).
termios g_promptSaved{};
std::atomic<bool> g_promptChanged{false};

termios g_promptRaw{};

void RestorePromptModes() {
    if (g_promptChanged.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &g_promptSaved);
}

// After a stop and fg the shell has the terminal in its own modes again: one
// key must still end the wait, unechoed.
void ResumePromptModes() {
    if (g_promptChanged) tcsetattr(STDIN_FILENO, TCSANOW, &g_promptRaw);
}

// A person can answer only where both the question and the keys go through
// the terminal, and only in its foreground: a background job that changed
// the terminal's modes would be stopped by SIGTTOU until someone brings it
// back, which for a failed run nobody does.
bool PersonAtTerminal() {
    if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) return false;
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground != -1 && foreground == getpgrp();
}

// Asks for one key when a person is there to press it. Keys typed before the
// question are thrown away, as they were typed without seeing it; the input
// is flushed before the question is shown, so a key pressed after it is
// never lost. The terminal gets its modes back on every way out.
void AskForKey() {
    if (!PersonAtTerminal()) return;
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_promptSaved = saved;
    g_promptRaw = raw;
    g_promptChanged = true;
    void (*const previous)() = SetSignalRestoreHook(RestorePromptModes);
    void (*const previousResume)() = SetSignalResumeHook(ResumePromptModes);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    tcflush(STDIN_FILENO, TCIFLUSH);
    PrintErrorLine("Press any key to continue");
    char key = 0;
    [[maybe_unused]] const auto got = read(STDIN_FILENO, &key, 1);
    RestorePromptModes();
    SetSignalResumeHook(previousResume);
    SetSignalRestoreHook(previous);
}

// The report of a failure no run caught. In the PC's form (one file named
// at a terminal, no option): "Fatal error:" and where it happened, on two
// lines, and a key to press after. Elsewhere one line as a Unix command
// says it, "vlumo: NAME: reason", and no wait; where it happened only when
// VLUMO_DEBUG asks for it.
void FatalReport(RunLines& lines, const std::string& name, const std::string& reason) {
    lines.DropProgress();
    if (g_dosFace) {
        lines.PrintErrorLine("Fatal error: " + reason + (name.empty() ? "" : ": " + name));
        lines.PrintErrorLine(std::string("in ") + g_step);
        g_fatalReported = true;
        return;
    }
    std::string line(g_program);
    if (!name.empty()) line += ": " + name;
    line += ": " + reason;
    if (const char* debug = std::getenv("VLUMO_DEBUG"); debug && *debug) line += std::string(" (in ") + g_step + ")";
    lines.PrintErrorLine(line);
}

// What a failure of a run says, and the status it ends with.
int Report(RunLines& lines) {
    try {
        throw;
    } catch (const RunEnded& end) {
        lines.DropProgress();
        return end.status;
    } catch (const HostError& error) {
        FatalReport(lines, error.detail(), g_dosFace ? Describe(error.kind()) : Reason(error.kind()));
    } catch (const RunRefused& refusal) {
        lines.DropProgress();
        lines.PrintErrorLine(refusal.message());
    } catch (const std::bad_alloc&) {
        FatalReport(lines, "", "out of memory");
    } catch (const std::exception& error) {
        FatalReport(lines, "", error.what());
    }
    return 1;
}

void WriteRaw(int fd, const char* text) {
    for (std::size_t left = std::strlen(text); left > 0;) {
        const ssize_t put = write(fd, text, left);
        if (put <= 0) return;
        text += put;
        left -= static_cast<std::size_t>(put);
    }
}

// Memory held back from the start, so that running out of memory can fail
// the one file whose run asked for it: given back when memory runs out, it
// leaves room to raise the failure, report it and go on with the next file,
// and it is held back again after that file's run.
constexpr std::size_t kReserveBytes = 256 * 1024;
std::atomic<void*> g_reserve{nullptr};

void HoldReserve() {
    if (g_reserve.load() != nullptr) return;
    void* block = std::malloc(kReserveBytes);
    if (block) std::memset(block, 0, kReserveBytes);  // really taken, not only promised
    void* expected = nullptr;
    if (!g_reserve.compare_exchange_strong(expected, block)) std::free(block);
}

// Memory has run out. While the reserve is held, it goes and the failure is
// raised, to fail the run that asked (RunCaught). Where even that is gone,
// the report is made with what needs no memory, the temporary files go, and
// the program ends at once.
void OutOfMemory() {
    if (void* reserve = g_reserve.exchange(nullptr)) {
        std::free(reserve);
        throw std::bad_alloc();
    }
    RemoveHeldTemporaryFiles();
    RunSignalRestoreHook();
    if (LineIsOpen()) WriteRaw(STDOUT_FILENO, "\n");
    if (g_dosFace) {
        WriteRaw(STDERR_FILENO, "Fatal error: out of memory\nin ");
        WriteRaw(STDERR_FILENO, g_step);
        WriteRaw(STDERR_FILENO, "\n");
    } else {
        WriteRaw(STDERR_FILENO, g_program.data());
        WriteRaw(STDERR_FILENO, ": out of memory\n");
    }
    _exit(1);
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

// A program started with standard input, output or error closed would give
// that number to the first file it opens, and a message meant for the closed
// stream would land in the file. They are opened on /dev/null instead, first
// of all.
bool g_closedAtStart[3] = {false, false, false};

void KeepStandardDescriptorsOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        g_closedAtStart[fd] = true;
        const int opened = open("/dev/null", O_RDWR);
        // The lowest free number is the one closed; anything else would be a
        // descriptor of no use, and without /dev/null nothing better is there.
        if (opened >= 0 && opened != fd) close(opened);
        if (opened != fd) _exit(1);
    }
}

}  // namespace

Step::Step(const char* name) : previous_(g_step), unwinding_(std::uncaught_exceptions()) { g_step = name; }
Step::~Step() {
    if (std::uncaught_exceptions() == unwinding_) g_step = previous_;
}

void AtProgramEnd(std::function<void()> routine) { g_endRoutines.push_back(std::move(routine)); }

int RunCaught(RunLines& lines, const std::function<int()>& run) {
    const char* const before = g_step;
    int status = 1;
    try {
        status = run();
    } catch (...) {
        status = Report(lines);
    }
    g_step = before;
    HoldReserve();
    return status;
}

std::string_view ProgramName() { return g_program; }

void UseDosFace(bool dos) { g_dosFace = dos; }

bool ClosedAtStart(int fd) { return fd >= 0 && fd <= 2 && g_closedAtStart[fd]; }

bool DosFace() { return g_dosFace; }

int RunProgram(std::string_view program, const std::function<int()>& body) {
    g_program = program;
    KeepStandardDescriptorsOpen();
    HoldReserve();
    std::set_new_handler(OutOfMemory);
    KeepFreedMemory();
    InstallCleanupHandlers();
    int status = 1;
    RunLines console;
    try {
        status = body();
    } catch (...) {
        // The temporary files and the terminal first: a report may wait.
        RunEndRoutines();
        status = Report(console);
        console.PlayBack();
    }
    RunEndRoutines();
    if (g_fatalReported) AskForKey();
    return status;
}

}  // namespace host
