#include "tests/robustness/robustness_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace robustness {

std::string VlumoFaultyPath() { return VLUMO_FAULTY_PATH; }
std::string UnvlumoFaultyPath() { return UNVLUMO_FAULTY_PATH; }

testing_support::ProgramResult RunWithFaults(const std::string& program, const std::vector<std::string>& args,
                                             const fs::path& cwd, const std::string& plan, const fs::path& log) {
    // The child inherits the environment; nothing else in the test reads it.
    setenv("VLUMO_FAULT", plan.c_str(), 1);
    if (!log.empty()) setenv("VLUMO_FAULT_LOG", log.c_str(), 1);
    auto result = testing_support::RunProgram(program, args, cwd);
    unsetenv("VLUMO_FAULT");
    unsetenv("VLUMO_FAULT_LOG");
    return result;
}

std::vector<std::string> ReadLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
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

std::string SkewedBytes(std::size_t size, std::uint32_t seed, int distinct) {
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
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

bool ScratchMount::MakeReadOnly() {
    if (!mounted_) return false;
    if (mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0)
        return true;
    why_ = std::strerror(errno);
    return false;
}

int RunConstrained(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                   const Constraints& constraints, std::string* err) {
    char errName[] = "/tmp/vlumo-test-err-XXXXXX";
    const int errFd = mkstemp(errName);
    if (errFd < 0) throw std::runtime_error("mkstemp");
    int gone[2];
    if (pipe(gone) != 0) throw std::runtime_error("pipe");
    close(gone[0]);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(constraints.errorClosed ? gone[1] : errFd, 2);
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
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

void Background::Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

int Background::Wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}

Terminal::Terminal(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("pty");
    const std::string slave = ptsname(master_);
    int err[2];
    if (pipe(err) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        setsid();
        const int tty = open(slave.c_str(), O_RDWR);
        const int null = open("/dev/null", O_RDWR);
        dup2(tty, 0);
        dup2(null, 1);
        dup2(err[1], 2);
        close(err[0]);
        testing_support::ExecIn(cwd, program, args);
    }
    close(err[1]);
    errRead_ = err[0];
}

Terminal::~Terminal() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) close(master_);
    if (errRead_ >= 0) close(errRead_);
}

bool Terminal::WaitForError(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (error_.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{errRead_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t got = read(errRead_, buffer, sizeof buffer);
        if (got <= 0) return error_.find(text) != std::string::npos;
        error_.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

void Terminal::Type(const std::string& keys) {
    [[maybe_unused]] const auto put = write(master_, keys.data(), keys.size());
}

int Terminal::Wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
}

}  // namespace robustness
