// Linked only into the test builds vlumo_faulty and unvlumo_faulty: installs
// a fault hook whose plan comes from the environment, so an end-to-end test
// can make exactly one system call of a real run fail.
//
//   VLUMO_FAULT      rules separated by commas, each OPERATION:CALL:ACTION
//                    OPERATION  a name of host::fault::NameOf ("write", ...)
//                    CALL       the call's number among calls of that
//                               operation, from 1; "N+" means N and later
//                    ACTION     an errno name (ENOSPC, EIO, EACCES, EROFS,
//                               EINTR, ...) or a number: the call fails so;
//                               or a change to the input last opened (a
//                               .vlz opened after an input is the encoder's
//                               look into an old container, no input),
//                               made just before the call, which then goes
//                               ahead:
//                               grow=N (append N copies of its first byte),
//                               cut=N (truncate to N bytes), alter (its first
//                               byte becomes 0x01), overwrite (its first 4096
//                               bytes are written again in reverse order: the
//                               same size and the same byte values, other
//                               content); or replace: another file (the
//                               line "another file" alone) takes the name the
//                               call is about, just before it; or raise=SIG (a name without "SIG",
//                               such as INT, QUIT or RTMIN, or a number): the
//                               signal arrives just then; or hold=SIG or
//                               hold=SIG+US: the signal arrives just then, and
//                               the thread is held until the thread that
//                               takes the stop signals has taken it (10 s at
//                               most) and US microseconds more, so that the
//                               call goes ahead while the handler runs; the
//                               handler's last step then lingers a fifth of a
//                               second, so that a handler that did not wait
//                               for this thread's naming surely ends the
//                               process after the naming, not before it
//                    "naming" is no call but the moment a thread begins to
//                    name a temporary file (host::TemporaryNaming): counted
//                    like a call, never logged, and it cannot fail
//   VLUMO_FAULT_LOG  a file that gets one line "OPERATION" per call, in
//                    order, so a test can learn how many calls a run makes.
//
// The plan is never freed: the programs still remove temporary files while
// static objects are destroyed, and those calls pass through the hook too.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/cleanup.h"
#include "host/fault_injection.h"

namespace {

using host::fault::Operation;

enum class Action { Fail, Grow, Cut, Alter, Overwrite, Replace, Raise, Hold };

struct Rule {
    Operation op{};
    long call = 0;
    bool andLater = false;
    Action action = Action::Fail;
    int err = 0;
    long amount = 0;
    std::chrono::microseconds after{0};  // of a hold
};

struct Plan {
    std::vector<Rule> rules;
    std::array<long, host::fault::kOperationCount> calls{};
    std::string changed;  // the file a change acts on
    int logFd = -1;
};

Plan* g_plan = nullptr;

[[noreturn]] void BadPlan(const std::string& why) {
    std::fprintf(stderr, "VLUMO_FAULT: %s\n", why.c_str());
    std::_Exit(125);
}

int ErrnoNamed(const std::string& name) {
    static constexpr struct {
        const char* name;
        int value;
    } kNames[] = {{"ENOSPC", ENOSPC},        {"EIO", EIO},       {"EACCES", EACCES}, {"EROFS", EROFS},
                  {"EINTR", EINTR},          {"EPERM", EPERM},   {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},
                  {"ENOENT", ENOENT},        {"EEXIST", EEXIST}, {"EBADF", EBADF},   {"ENOMEM", ENOMEM},
                  {"EOPNOTSUPP", EOPNOTSUPP}};
    for (const auto& entry : kNames)
        if (name == entry.name) return entry.value;
    char* end = nullptr;
    const long value = std::strtol(name.c_str(), &end, 10);
    if (name.empty() || *end != '\0' || value <= 0) BadPlan("unknown error " + name);
    return static_cast<int>(value);
}

Operation OperationNamed(const std::string& name) {
    for (int i = 0; i < host::fault::kOperationCount; ++i) {
        const auto op = static_cast<Operation>(i);
        if (name == host::fault::NameOf(op)) return op;
    }
    BadPlan("unknown operation " + name);
}

int SignalNamed(const std::string& name) {
    static constexpr struct {
        const char* name;
        int value;
    } kNames[] = {{"INT", SIGINT},   {"TERM", SIGTERM},     {"HUP", SIGHUP},   {"KILL", SIGKILL}, {"QUIT", SIGQUIT},
                  {"USR1", SIGUSR1}, {"USR2", SIGUSR2},     {"ALRM", SIGALRM}, {"PIPE", SIGPIPE}, {"VTALRM", SIGVTALRM},
                  {"PROF", SIGPROF}, {"XCPU", SIGXCPU},     {"IO", SIGIO},     {"PWR", SIGPWR},   {"SEGV", SIGSEGV},
                  {"ABRT", SIGABRT}, {"BUS", SIGBUS},       {"FPE", SIGFPE},   {"ILL", SIGILL},   {"TRAP", SIGTRAP},
                  {"SYS", SIGSYS},   {"STKFLT", SIGSTKFLT}, {"STOP", SIGSTOP}, {"TSTP", SIGTSTP}};
    for (const auto& entry : kNames)
        if (name == entry.name) return entry.value;
    if (name == "RTMIN") return SIGRTMIN;
    if (name == "RTMAX") return SIGRTMAX;
    char* end = nullptr;
    const long value = std::strtol(name.c_str(), &end, 10);
    if (name.empty() || *end != '\0' || value <= 0 || value > SIGRTMAX) BadPlan("unknown signal " + name);
    return static_cast<int>(value);
}

long Number(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0) BadPlan("bad number " + text);
    return value;
}

Rule ParseRule(const std::string& text) {
    const auto first = text.find(':');
    const auto second = text.find(':', first == std::string::npos ? first : first + 1);
    if (first == std::string::npos || second == std::string::npos) BadPlan("bad rule " + text);
    Rule rule;
    rule.op = OperationNamed(text.substr(0, first));
    std::string call = text.substr(first + 1, second - first - 1);
    if (!call.empty() && call.back() == '+') {
        rule.andLater = true;
        call.pop_back();
    }
    rule.call = Number(call);
    const std::string action = text.substr(second + 1);
    if (action.rfind("grow=", 0) == 0) {
        rule.action = Action::Grow;
        rule.amount = Number(action.substr(5));
    } else if (action.rfind("cut=", 0) == 0) {
        rule.action = Action::Cut;
        rule.amount = Number(action.substr(4));
    } else if (action == "alter") {
        rule.action = Action::Alter;
    } else if (action == "overwrite") {
        rule.action = Action::Overwrite;
    } else if (action == "replace") {
        rule.action = Action::Replace;
    } else if (action.rfind("raise=", 0) == 0) {
        rule.action = Action::Raise;
        rule.amount = SignalNamed(action.substr(6));
    } else if (action.rfind("hold=", 0) == 0) {
        rule.action = Action::Hold;
        const std::string held = action.substr(5);
        const auto plus = held.find('+');
        rule.amount = SignalNamed(held.substr(0, plus));
        if (plus != std::string::npos) rule.after = std::chrono::microseconds(Number(held.substr(plus + 1)));
    } else {
        if (rule.op == Operation::Naming) BadPlan("a naming is no call and cannot fail: " + text);
        rule.err = ErrnoNamed(action);
    }
    return rule;
}

void Change(const Rule& rule, const std::string& path) {
    if (path.empty()) BadPlan("a change needs an input opened before it");
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) BadPlan("cannot open " + path);
    unsigned char first = 'a';
    [[maybe_unused]] const auto got = pread(fd, &first, 1, 0);
    bool ok = true;
    if (rule.action == Action::Cut) {
        ok = ftruncate(fd, rule.amount) == 0;
    } else if (rule.action == Action::Alter) {
        const unsigned char changed = 0x01;
        ok = pwrite(fd, &changed, 1, 0) == 1;
    } else if (rule.action == Action::Overwrite) {
        std::vector<unsigned char> block(4096);
        const ssize_t length = pread(fd, block.data(), block.size(), 0);
        ok = length > 0;
        if (ok) {
            block.resize(static_cast<std::size_t>(length));
            std::reverse(block.begin(), block.end());
            ok = pwrite(fd, block.data(), block.size(), 0) == length;
        }
    } else {
        struct stat st {};
        ok = fstat(fd, &st) == 0;
        const std::vector<unsigned char> more(static_cast<std::size_t>(rule.amount), first);
        ok = ok && pwrite(fd, more.data(), more.size(), st.st_size) == static_cast<ssize_t>(more.size());
    }
    close(fd);
    if (!ok) BadPlan("cannot change " + path);
}

// Another file, made beside `path`, takes its name in one step.
void Replace(const char* path) {
    if (path == nullptr) BadPlan("replace needs a call that names a file");
    const std::string other = std::string(path) + ".other";
    const int fd = open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string_view line = "another file\n";
    const bool ok = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0) close(fd);
    if (!ok || rename(other.c_str(), path) != 0) BadPlan(std::string("cannot replace ") + path);
}

// Sends `sig` to the process and holds this thread until the signal is no
// longer pending, and `after` more: a helper blocks the stop signals, so the
// signal waits in the process's set until the thread that owns them takes
// it, which is the moment its handler begins. On that thread itself the
// signal is taken before kill() returns, and the handler ends the process
// there. The handler's steps take microseconds, so `after` chooses which of
// them the thread's next steps meet.
void (*g_restoreBeforeLinger)() = nullptr;

// The handler's restore hook while a hold is under way: whatever was there,
// then a pause, both async-signal-safe.
void Linger() {
    if (g_restoreBeforeLinger) g_restoreBeforeLinger();
    const timespec pause{0, 200'000'000};
    nanosleep(&pause, nullptr);
}

void HoldWhileTaken(int sig, std::chrono::microseconds after) {
    g_restoreBeforeLinger = host::SetSignalRestoreHook(Linger);
    kill(getpid(), sig);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        sigset_t pending;
        if (sigpending(&pending) != 0 || sigismember(&pending, sig) != 1) break;
        if (std::chrono::steady_clock::now() > deadline) return;
        sched_yield();
    }
    // Spun, not slept: a sleep lasts far longer than asked.
    const auto until = std::chrono::steady_clock::now() + after;
    while (std::chrono::steady_clock::now() < until) {
    }
}

int Decide(Operation op, const char* path) {
    // The errno of the call before this one stays for the caller to read.
    const int savedErrno = errno;
    int err = 0;
    const Rule* hold = nullptr;  // the hold of this call, if any
    {
        // Helper threads make calls side by side; each call is counted once
        // and acted on whole.
        static std::mutex mutex;
        const std::lock_guard lock(mutex);
        Plan& plan = *g_plan;
        const long call = ++plan.calls[static_cast<int>(op)];
        if (plan.logFd >= 0 && op != Operation::Naming) {
            const std::string line = std::string(host::fault::NameOf(op)) + "\n";
            [[maybe_unused]] const auto put = write(plan.logFd, line.data(), line.size());
        }
        for (const Rule& rule : plan.rules) {
            if (rule.op != op || !(call == rule.call || (rule.andLater && call > rule.call))) continue;
            if (rule.action == Action::Fail) {
                err = rule.err;
            } else if (rule.action == Action::Raise) {
                // To the process, not this thread: a helper thread blocks the
                // stop signals, which the thread that owns them then takes.
                kill(getpid(), static_cast<int>(rule.amount));
            } else if (rule.action == Action::Hold) {
                hold = &rule;
            } else if (rule.action == Action::Replace) {
                Replace(path);
            } else {
                Change(rule, plan.changed);
            }
        }
        // The input last opened: the file being encoded, or the container
        // being decoded. The encoder's look into an old container (a .vlz
        // opened after its input) is no input of the run, so it does not take
        // the place of one.
        if (op == Operation::OpenInput && path != nullptr && err == 0) {
            const auto isContainer = [](std::string_view p) { return p.ends_with(".vlz"); };
            if (plan.changed.empty() || !isContainer(path) || isContainer(plan.changed)) plan.changed = path;
        }
    }
    // Outside the lock: the other threads' calls go on meanwhile.
    if (hold != nullptr) HoldWhileTaken(static_cast<int>(hold->amount), hold->after);
    errno = savedErrno;
    return err;
}

[[maybe_unused]] const bool g_installed = [] {
    g_plan = new Plan;
    if (const char* rules = std::getenv("VLUMO_FAULT")) {
        std::string_view rest = rules;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            const std::string_view rule = rest.substr(0, comma);
            if (!rule.empty()) g_plan->rules.push_back(ParseRule(std::string(rule)));
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        }
    }
    if (const char* log = std::getenv("VLUMO_FAULT_LOG"))
        g_plan->logFd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    host::fault::SetHook(Decide);
    return true;
}();

}  // namespace
