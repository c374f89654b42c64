#include "host/program.h"

#include <termios.h>
#include <unistd.h>

#include <exception>
#include <new>
#include <vector>

#include "host/cleanup.h"
#include "host/command_tail.h"
#include "host/console.h"
#include "host/failure.h"

namespace host {
namespace {

const char* g_step = "start-up";
std::vector<std::function<void()>> g_endRoutines;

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

// Asks for one key when a person is there to press it. Keys typed before the
// question are thrown away, as they were typed without seeing it; the input
// is flushed before the question is shown, so a key pressed after it is
// never lost.
void AskForKey() {
    termios saved {};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (!terminal) return;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    tcflush(STDIN_FILENO, TCIFLUSH);
    PrintErrorLine("Press any key to continue");
    char key = 0;
    [[maybe_unused]] const auto got = read(STDIN_FILENO, &key, 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void FatalReport(const std::string& failure) {
    RunEndRoutines();
    EndOpenLine();
    PrintErrorLine("Fatal error: " + failure);
    PrintErrorLine(std::string("in ") + g_step);
    AskForKey();
}

}  // namespace

Step::Step(const char* name) : previous_(g_step), unwinding_(std::uncaught_exceptions()) { g_step = name; }
Step::~Step() {
    if (std::uncaught_exceptions() == unwinding_) g_step = previous_;
}

void AtProgramEnd(std::function<void()> routine) { g_endRoutines.push_back(std::move(routine)); }

int RunProgram(int argc, char** argv, const std::function<int(const std::string& tail)>& body) {
    InstallCleanupHandlers();
    int status = 1;
    try {
        const std::string tail = CommandTail(argc, argv);
        status = body(tail);
        RunEndRoutines();
    } catch (const HostError& error) {
        FatalReport(error.what());
    } catch (const RunRefused& refusal) {
        RunEndRoutines();
        EndOpenLine();
        PrintErrorLine(refusal.message());
    } catch (const std::bad_alloc&) {
        FatalReport("out of memory");
    } catch (const std::exception& error) {
        FatalReport(error.what());
    }
    return status;
}

}  // namespace host
