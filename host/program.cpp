#include "host/program.h"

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
#include "host/key_prompt.h"
#include "host/raw_write.h"
#include "host/run_lines.h"
#include "host/start_up.h"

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

// What a failure of a run says, and the status it ends with. `name` is the
// file the run was about, for the failures that name none of their own.
int Report(RunLines& lines, const std::string& name = {}) {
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
        FatalReport(lines, name, "out of memory");
    } catch (const std::exception& error) {
        FatalReport(lines, name, error.what());
    }
    return 1;
}

// Memory has run out. While the reserve is held, it goes and the failure is
// raised, to fail the run that asked (RunCaught). Where even that is gone,
// the report is made with what needs no memory, the temporary files go, and
// the program ends at once.
void OutOfMemory() {
    if (ReleaseMemoryReserve()) throw std::bad_alloc();
    RemoveHeldTemporaryFiles();
    RunSignalRestoreHook();
    if (LineIsOpen()) WriteRaw(STDOUT_FILENO, "\n");
    if (g_dosFace) {
        WriteRaw(STDERR_FILENO, "Fatal error: out of memory\nin ");
        WriteRaw(STDERR_FILENO, g_step);
        WriteRaw(STDERR_FILENO, "\n");
    } else {
        WriteRaw(STDERR_FILENO, g_program);
        WriteRaw(STDERR_FILENO, ": out of memory\n");
    }
    _exit(1);
}

}  // namespace

Step::Step(const char* name) : previous_(g_step), unwinding_(std::uncaught_exceptions()) { g_step = name; }
Step::~Step() {
    if (std::uncaught_exceptions() == unwinding_) g_step = previous_;
}

void AtProgramEnd(std::function<void()> routine) { g_endRoutines.push_back(std::move(routine)); }

int RunCaught(RunLines& lines, const std::function<int()>& run, const std::string& name) {
    const char* const before = g_step;
    int status = 1;
    try {
        status = run();
    } catch (...) {
        status = Report(lines, name);
    }
    g_step = before;
    HoldMemoryReserve();
    return status;
}

std::string_view ProgramName() { return g_program; }

void UseDosFace(bool dos) { g_dosFace = dos; }

int RunProgram(std::string_view program, const std::function<int()>& body) {
    g_program = program;
    KeepStandardDescriptorsOpen();
    HoldMemoryReserve();
    std::set_new_handler(OutOfMemory);
    KeepFreedMemory();
    InstallCleanupHandlers();
    int status = 1;
    RunLines console;
    try {
        status = body();
        // Lines that never reached standard output (a listing, -v's lines)
        // make the run a failure, as a result that could not be written does.
        if (const int err = ConsoleOutputFailure(); err != 0) {
            Step step("ShowLines");
            ThrowSystemError(err, "standard output");
        }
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
