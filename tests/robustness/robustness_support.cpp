/*
 * Runs programs as child processes under conditions a test chooses (planned faults, resource
 * limits, a background start, a pseudo-terminal) and hands back how they ended and what they
 * printed. Children are forked, given their standard streams and then executed through ExecIn,
 * while the parent keeps the pid and reaps it with waitpid. In Background and Terminal the pid is
 * the shared state: it goes to -1 once Wait has collected the status, and the destructors kill and
 * reap a child that is still held. The other helpers make repeatable input bytes, inspect files
 * and processes, mount a scratch tmpfs and set the thread count for a scope.
 */
#include "tests/robustness/robustness_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace robustness {

std::string VlumoFaultyPath() { return VLUMO_FAULTY_PATH; }
std::string UnvlumoFaultyPath() { return UNVLUMO_FAULTY_PATH; }

testing_support::ProgramResult RunWithFaults(const std::string& program, const std::vector<std::string>& args,
                                             const fs::path& cwd, const std::string& plan, const fs::path& log) {
    // The child inherits the environment; nothing else in the test reads it.
    // VLUMO_DEBUG: a failure's line names the step it ended, for the tests
    // that hold a failure to the step it belongs in.
    setenv("VLUMO_FAULT", plan.c_str(), 1);
    setenv("VLUMO_DEBUG", "1", 1);
    // With an empty log path the variable is not set at all, so a run without a log inherits none
    // from here.
    if (!log.empty()) setenv("VLUMO_FAULT_LOG", log.c_str(), 1);
    auto result = testing_support::RunProgram(program, args, cwd);
    // Removed again so that programs the test starts later do not inherit the plan.
    unsetenv("VLUMO_FAULT");
    unsetenv("VLUMO_DEBUG");
    unsetenv("VLUMO_FAULT_LOG");
    return result;
}

std::vector<std::string> ReadLines(const fs::path& path) {
    return testing_support::TextLines(testing_support::ReadFile(path));
}

std::vector<std::string> TemporaryFiles(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& name : testing_support::Entries(dir))
        if (name.rfind(".vlumo-", 0) == 0) names.push_back(name);
    return names;
}

namespace {

// xorshift32: the same bytes on every machine and every run.
struct Bits {
    std::uint32_t state;
    std::uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

}  // namespace

// Needs distinct of at least 1, because it is the divisor. With 40 the bytes run from 'A' to 'h';
// the lowest comes up in 79 of 1600 pairs of draws, the highest in 1 of 1600.
std::string SkewedBytes(std::size_t size, std::uint32_t seed, int distinct) {
    // An xorshift state of 0 stays 0 for good, so the low bit is forced on. Seeds 12 and 13
    // therefore give the same bytes.
    Bits bits{seed | 1};
    std::string bytes(size, '\0');
    for (auto& b : bytes) {
        // The minimum of two draws favours the low values.
        const auto r1 = bits.Next() % static_cast<std::uint32_t>(distinct);
        const auto r2 = bits.Next() % static_cast<std::uint32_t>(distinct);
        b = static_cast<char>('A' + std::min(r1, r2));
    }
    return bytes;
}

std::string EvenBytes(std::size_t size, std::uint32_t seed) {
    Bits bits{seed | 1};
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(bits.Next() >> 24);
    return bytes;
}

bool WaitUntilStopped(pid_t pid) {
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 2000; ++i) {
        // The state follows the command's name, which is in parentheses and
        // may hold anything, so it is found after the last ')'.
        const std::string text = testing_support::ReadFile(stat);
        const auto close = text.rfind(')');
        // In "42 (a) b) T" the last ')' is at index 8 and the state at index 10, past one space.
        // The size check keeps a short or empty text from being read beyond its end.
        if (close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'T') return true;
        usleep(5000);
    }
    return false;
}

// Permission bits plus setuid, setgid and sticky. A failed stat gives 0, which looks the same as a
// file with mode 000.
unsigned ModeOf(const fs::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

ScratchMount::ScratchMount(const fs::path& where, std::uint64_t bytes) : path_(where) {
    fs::create_directories(path_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("vlumo-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
        mounted_ = true;
    } else {
        why_ = std::strerror(errno);
    }
}

ScratchMount::~ScratchMount() {
    // A lazy unmount: it detaches the tree even while something still has a file open there. The
    // directory itself stays.
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

bool ScratchMount::MakeReadOnly() {
    if (!mounted_) return false;
    // A remount replaces the mount's flags, so nosuid and nodev are given again or they would be
    // lost.
    if (mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0)
        return true;
    why_ = std::strerror(errno);
    return false;
}

int RunConstrained(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                   const Constraints& constraints, std::string* err) {
    // A writable array, because mkstemp puts the chosen name in place of the X's.
    char errName[] = "/tmp/vlumo-test-err-XXXXXX";
    const int errFd = mkstemp(errName);
    if (errFd < 0) throw std::runtime_error("mkstemp");
    int gone[2];
    if (pipe(gone) != 0) throw std::runtime_error("pipe");
    // Closed before the fork, so neither process holds a read end and a write to gone[1] meets a
    // pipe without a reader.
    close(gone[0]);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(constraints.errorClosed ? gone[1] : errFd, 2);
        // Set in the child only, and resource limits survive exec, so the program is bound by it
        // while the test process is not.
        if (constraints.fileSizeLimit != 0) {
            const rlimit limit{constraints.fileSizeLimit, constraints.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // A test runner may ignore SIGPIPE; the shell the user has does not.
        signal(SIGPIPE, SIG_DFL);
        testing_support::ExecIn(cwd, program, args);
    }
    close(gone[1]);
    close(errFd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Read only after the child is reaped, when its output is complete. With errorClosed the
    // report went to the pipe and the file stays empty.
    if (err) *err = testing_support::ReadFile(errName);
    unlink(errName);
    return status;
}

Background::Background(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd) {
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        const int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
        testing_support::ExecIn(cwd, program, args);
    }
}

Background::~Background() {
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

void Background::Signal(int sig) {
    // The guard matters: kill with pid -1 would signal every process the user may signal, and a
    // reaped pid may already belong to another process.
    if (pid_ > 0 && !ended_) kill(pid_, sig);
}

bool Background::Ended() {
    // WNOHANG returns at once while the program runs. A successful call reaps it, so the status is
    // kept and Wait must not call waitpid again.
    if (!ended_ && pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
}

int Background::Wait() {
    if (!ended_) {
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
    }
    // Marks the process as collected, so the destructor and Signal leave the pid alone. Call Wait
    // once for each object.
    pid_ = -1;
    ended_ = false;
    return status_;
}

Terminal::Terminal(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd, Job job) {
    // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("pty");
    const std::string slave = ptsname(master_);
    slave_ = open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) throw std::runtime_error("pty slave");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        // No core file lands in the test's directory, whatever ends the run.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // Must come before the open below: only a session leader without a controlling terminal
        // acquires one by opening it.
        setsid();
        const int tty = open(slave.c_str(), O_RDWR);  // the controlling terminal
        const int null = open("/dev/null", O_RDWR);
        dup2(tty, 0);
        dup2(null, 1);
        dup2(tty, 2);
        close(master_);
        close(slave_);
        if (job == Job::Foreground) testing_support::ExecIn(cwd, program, args);
        // The session leader stays in the foreground; the job gets a group
        // of its own, so it is not the terminal's foreground group.
        const pid_t child = fork();
        if (child == 0) {
            setpgid(0, 0);
            testing_support::ExecIn(cwd, program, args);
        }
        // Set by both parent and child, since either may run first; the group is in place
        // whichever gets there.
        setpgid(child, child);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // Passes the job's end on as the leader's own, so the test sees the same wait status in
        // both modes. A job killed by SIGINT makes the leader die of SIGINT; exit status 1 becomes
        // _exit(1). The default action is restored first, as an ignored signal would not end the
        // leader.
        if (WIFSIGNALED(status)) {
            signal(WTERMSIG(status), SIG_DFL);
            raise(WTERMSIG(status));
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
    }
}

Terminal::~Terminal() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

// Makes at most one read, of up to 4096 bytes. A timeout of 0 takes only what is already there.
void Terminal::Drain(int timeoutMs) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0) return;
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) error_.append(buffer, static_cast<std::size_t>(got));
}

bool Terminal::WaitForError(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // Searches everything collected so far, so text split over two reads is found, and text
    // already shown succeeds without waiting.
    while (error_.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        Drain(static_cast<int>(left.count()));
    }
    return true;
}

void Terminal::Type(const std::string& keys) {
    // The bytes pass through the terminal as typed keys would, so "\x03" becomes SIGINT for the
    // foreground group while the terminal has signal keys enabled.
    [[maybe_unused]] const auto put = write(master_, keys.data(), keys.size());
}

int Terminal::Wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    Drain(0);
    return status;
}

int Terminal::WaitAtMost(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            Drain(0);
            return status;
        }
        if (std::chrono::steady_clock::now() >= end) return -1;  // the destructor kills it
        // Serves as the pause between checks and also empties the terminal, so a program with much
        // to print does not block on a full buffer.
        Drain(10);
    }
}

bool Terminal::LineModeIntact() const {
    termios modes{};
    // Modes belong to the terminal, not to a descriptor, so this one shows what the program set
    // through its own. A failed query counts as not intact.
    if (tcgetattr(slave_, &modes) != 0) return false;
    return (modes.c_lflag & ICANON) != 0 && (modes.c_lflag & ECHO) != 0;
}

void Terminal::SetLineMode() {
    termios modes{};
    if (tcgetattr(slave_, &modes) != 0) return;
    modes.c_lflag |= ICANON | ECHO;
    // Takes effect at once and keeps typed input that has not been read yet; the other settings
    // are written back as they were read.
    tcsetattr(slave_, TCSANOW, &modes);
}

ThreadSetting::ThreadSetting(const char* threads) {
    // Copied, because the setenv below may invalidate the pointer. An empty optional means the
    // variable was unset, which differs from set to an empty string, and the destructor restores
    // either case.
    if (const char* was = std::getenv("VLUMO_THREADS")) saved_ = was;
    setenv("VLUMO_THREADS", threads, 1);
}

ThreadSetting::~ThreadSetting() {
    if (saved_)
        setenv("VLUMO_THREADS", saved_->c_str(), 1);
    else
        unsetenv("VLUMO_THREADS");
}

}  // namespace robustness
