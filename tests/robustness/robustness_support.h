#pragma once
// What the robustness suites share: the test builds with a fault hook, a look
// at what a run left in a directory, scratch file systems, and programs run in
// the background so that they can be killed.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace robustness {

namespace fs = std::filesystem;

// Under ThreadSanitizer the sanitizer's own thread can hold a signal back
// now and then, and the run goes on past the call it was sent at: the tests
// that send one at every call are left to the other builds there.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kSignalsMayBeHeldBack = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kSignalsMayBeHeldBack = true;
#else
inline constexpr bool kSignalsMayBeHeldBack = false;
#endif
#else
inline constexpr bool kSignalsMayBeHeldBack = false;
#endif

// One program's road: it runs with `args`, reads `inputName` and writes
// `targetName`.
struct Road {
    const char* program;
    std::string path;
    std::vector<std::string> args;
    std::string inputName;
    std::string targetName;
};

// The test builds of the programs (same code, plus the fault hook).
std::string VlumoFaultyPath();
std::string UnvlumoFaultyPath();

// Runs a test build with the fault plan `plan` (see fault_plan.cpp); when
// `log` is given, the run also lists every call it makes there.
testing_support::ProgramResult RunWithFaults(const std::string& program, const std::vector<std::string>& args,
                                             const fs::path& cwd, const std::string& plan, const fs::path& log = {});

std::vector<std::string> ReadLines(const fs::path& path);

// The programs' temporary files in a directory.
std::vector<std::string> TemporaryFiles(const fs::path& dir);

// Deterministic bytes: `distinct` values with a skewed distribution, so the
// container is smaller than the input and codes have several lengths.
std::string SkewedBytes(std::size_t size, std::uint32_t seed, int distinct = 40);
// Deterministic bytes of all 256 values, evenly spread: nearly incompressible.
std::string EvenBytes(std::size_t size, std::uint32_t seed);

// Waits up to 10 s until the process is stopped (state T in /proc), as a
// raise=STOP in the fault plan or a SIGSTOP leaves it; false when it is not.
bool WaitUntilStopped(pid_t pid);

// The mode bits of a file.
unsigned ModeOf(const fs::path& path);

// A tmpfs mounted on a new directory for the life of the object. Mounting
// needs root (or the right to mount); where it is refused, mounted() is false
// and why() says what the system answered.
class ScratchMount {
public:
    ScratchMount(const fs::path& where, std::uint64_t bytes);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const fs::path& path() const { return path_; }
    bool MakeReadOnly();

private:
    fs::path path_;
    bool mounted_ = false;
    std::string why_;
};

// A run of a program proper under limits a shell can set: a maximum file
// size (0: none), and standard error on a pipe whose reader is gone (any
// report then raises SIGPIPE). Gives the wait status; the error output, when
// it is kept, goes to `err`.
struct Constraints {
    std::uint64_t fileSizeLimit = 0;
    bool errorClosed = false;
};
int RunConstrained(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                   const Constraints& constraints, std::string* err = nullptr);

// A program started in the background, standard streams on /dev/null.
class Background {
public:
    Background(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd);
    ~Background();  // kills and reaps a process still running
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    void Signal(int sig);
    // True once the program has ended (its status is kept for Wait).
    bool Ended();
    pid_t pid() const { return pid_; }
    // Waits for the end; gives the raw wait status.
    int Wait();

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

// A program started on a pseudo-terminal of its own: standard input and
// standard error are the terminal (so it believes a person is there),
// standard output is /dev/null. In the foreground the program leads the
// terminal's session; as a background job it runs in a process group of its
// own under a small session leader, as "program &" in a shell.
class Terminal {
public:
    enum class Job { Foreground, Background };
    Terminal(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
             Job job = Job::Foreground);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Waits until the terminal shows `text`; false when the time ran out.
    bool WaitForError(const std::string& text, std::chrono::milliseconds limit);
    const std::string& error() const { return error_; }
    void Type(const std::string& keys);
    int Wait();  // the raw wait status
    // The raw wait status, or -1 when the program has not ended in time (it
    // is then killed).
    int WaitAtMost(std::chrono::milliseconds limit);
    // True when the terminal is in its usual line mode: line editing and echo.
    bool LineModeIntact() const;
    // Puts the terminal in line mode, as a shell does when a job stops.
    void SetLineMode();
    pid_t pid() const { return pid_; }

private:
    void Drain(int timeoutMs);

    pid_t pid_ = -1;
    int master_ = -1;
    int slave_ = -1;  // kept open here, to read the terminal's modes
    std::string error_;
};

// Sets VLUMO_THREADS for the programs a test starts, for as long as it
// lives: the threaded roads are tested with several threads whatever the
// machine has.
class ThreadSetting {
public:
    explicit ThreadSetting(const char* threads);
    ~ThreadSetting();
    ThreadSetting(const ThreadSetting&) = delete;
    ThreadSetting& operator=(const ThreadSetting&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace robustness
