// Both programs killed at random moments while they work on a large file:
// afterwards the target name holds the complete old file or the complete new
// one and nothing else, and a catchable signal leaves no temporary file. The
// moments are drawn from a fixed seed over the length of one whole run, so
// the kills land in every step: start-up, reading, writing, syncing, renaming.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/robustness/robustness_support.h"
#include "tests/support/in_memory.h"

using namespace testing_support;
using namespace robustness;

namespace {

const std::string kOld = "an old file that must survive\n";

// What lies under a target name before a run: the old container of the same
// file (the one a run brings up to date), or an old restored file.
const std::string& OldTarget(const std::string& targetName) {
    static const std::string container = reference::EncodeInMemory(kOld, "BIG.TXT");
    return targetName == "big.vlz" ? container : kOld;
}
constexpr std::size_t kInputSize = 32u << 20;
constexpr int kRunsPerSignal = 25;

const std::string& Original() {
    static const std::string bytes = SkewedBytes(kInputSize, 2026);
    return bytes;
}

const std::string& Container() {
    static const std::string bytes = [] {
        ScratchDir dir;
        WriteFile(dir / "big.txt", Original());
        EXPECT_EQ(RunProgram(VlumoPath(), {"big.txt"}, dir.path()).exitStatus, 0);
        return ReadFile(dir / "big.vlz");
    }();
    return bytes;
}

enum class Holds { Old, New, Other };

Holds WhatTheTargetHolds(const fs::path& target, const std::string& newBytes) {
    const std::string& old = OldTarget(target.filename().string());
    std::error_code ec;
    const auto size = fs::file_size(target, ec);
    if (ec) return Holds::Other;
    if (size == old.size() && ReadFile(target) == old) return Holds::Old;
    if (size == newBytes.size() && ReadFile(target) == newBytes) return Holds::New;
    return Holds::Other;
}

void KillRepeatedly(const Road& road, const std::string& input, const std::string& newBytes, unsigned seed) {
    ASSERT_FALSE(newBytes.empty());
    ScratchDir dir;
    WriteFile(dir / road.inputName, input);
    const fs::path target = dir / road.targetName;

    // The slowest of three undisturbed runs, and a bit more, is the span the
    // kill moments are drawn from, so some runs also finish first.
    std::chrono::microseconds slowest{0};
    for (int i = 0; i < 3; ++i) {
        WriteFile(target, OldTarget(road.targetName));
        const auto start = std::chrono::steady_clock::now();
        Background run(road.path, road.args, dir.path());
        const int status = run.Wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        slowest = std::max(
            slowest, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
        ASSERT_EQ(WhatTheTargetHolds(target, newBytes), Holds::New);
    }
    const long span = slowest.count() * 13 / 10;

    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(0, span);
    for (const int sig : {SIGKILL, SIGINT, SIGTERM, SIGHUP}) {
        int killed = 0, finished = 0, oldKept = 0, newInPlace = 0, temporaryLeft = 0;
        for (int i = 0; i < kRunsPerSignal; ++i) {
            SCOPED_TRACE(std::string(road.program) + " signal " + std::to_string(sig) + " run " + std::to_string(i));
            WriteFile(target, OldTarget(road.targetName));
            const auto delay = std::chrono::microseconds(moment(random));
            Background run(road.path, road.args, dir.path());
            std::this_thread::sleep_for(delay);
            run.Signal(sig);
            const int status = run.Wait();

            if (WIFSIGNALED(status) && WTERMSIG(status) == sig) {
                ++killed;
            } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                ++finished;
            } else {
                ADD_FAILURE() << "ended with wait status " << status << " after " << delay.count() << " us";
            }
            switch (WhatTheTargetHolds(target, newBytes)) {
                case Holds::Old: ++oldKept; break;
                case Holds::New: ++newInPlace; break;
                case Holds::Other: ADD_FAILURE() << "a partial or foreign file under the target name"; break;
            }
            const auto temporaries = TemporaryFiles(dir.path());
            if (sig != SIGKILL) {
                EXPECT_EQ(temporaries, std::vector<std::string>{});
            }
            if (!temporaries.empty()) ++temporaryLeft;
            for (const auto& name : temporaries) fs::remove(dir / name);
        }
        std::printf(
            "[kill] %-7s %-7s %d runs (moments 0..%ld us): %d killed, %d finished first; "
            "old file kept %d, new file in place %d, other 0; temporary file left %d\n",
            road.program, strsignal(sig), kRunsPerSignal, span, killed, finished, oldKept, newInPlace, temporaryLeft);
        EXPECT_GT(killed, 0) << "no kill landed inside a run";
    }
    EXPECT_TRUE(ReadFile(dir / road.inputName) == input) << "the input must never change";
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"big.txt", "big.vlz"}));
}

// A stop signal delivered at each system call of a run in turn, by the test
// builds: the moments a random kill may miss (just before the rename, just
// after it, between creating the temporary file and writing it) are each hit.
void SignalAtEveryCall(const std::string& program, const std::vector<std::string>& args, const std::string& inputName,
                       const std::string& input, const std::string& targetName, const std::string& newBytes) {
    ScratchDir probe;
    WriteFile(probe / inputName, input);
    WriteFile(probe / targetName, OldTarget(targetName));
    ASSERT_EQ(RunWithFaults(program, args, probe.path(), "", probe / "calls.log").exitStatus, 0);
    std::vector<std::pair<std::string, int>> calls;
    std::map<std::string, int> seen;
    for (const auto& op : ReadLines(probe / "calls.log")) calls.push_back({op, ++seen[op]});

    int runs = 0, oldKept = 0, newInPlace = 0;
    for (const auto& [op, number] : calls) {
        for (const char* sig : {"INT", "TERM", "HUP"}) {
            SCOPED_TRACE(op + " #" + std::to_string(number) + " SIG" + sig);
            ScratchDir dir;
            WriteFile(dir / inputName, input);
            WriteFile(dir / targetName, OldTarget(targetName));
            const auto run =
                RunWithFaults(program, args, dir.path(), op + ":" + std::to_string(number) + ":raise=" + sig);
            ++runs;
            EXPECT_NE(run.signal, 0) << "the run went on after the signal";
            EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{});
            EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"big.txt", "big.vlz"}));
            EXPECT_TRUE(ReadFile(dir / inputName) == input) << "the input changed";
            switch (WhatTheTargetHolds(dir / targetName, newBytes)) {
                case Holds::Old: ++oldKept; break;
                case Holds::New: ++newInPlace; break;
                case Holds::Other: ADD_FAILURE() << "a partial or foreign file under the target name"; break;
            }
        }
    }
    std::printf(
        "[signal at each call] %-7s %zu calls x 3 signals = %d runs: old file kept %d, new file in place %d, "
        "other 0; temporary file left 0\n",
        program == VlumoFaultyPath() ? "vlumo" : "unvlumo", calls.size(), runs, oldKept, newInPlace);
    EXPECT_GT(newInPlace, 0);
    EXPECT_GT(oldKept, 0);
}

// Both programs, on `input` and on its container.
void SignalAtEveryCallOfBoth(const std::string& input) {
    ScratchDir source;
    WriteFile(source / "big.txt", input);
    ASSERT_EQ(RunProgram(VlumoPath(), {"big.txt"}, source.path()).exitStatus, 0);
    const std::string container = ReadFile(source / "big.vlz");
    SignalAtEveryCall(VlumoFaultyPath(), {"big.txt"}, "big.txt", input, "big.vlz", container);
    SignalAtEveryCall(UnvlumoFaultyPath(), {"-f", "big"}, "big.vlz", container, "big.txt", input);
}

}  // namespace

TEST(Kill, AStopSignalAtAnySystemCallLeavesTheOldFileOrTheNewOneAndNoTemporaryFile) {
    if (kSignalsMayBeHeldBack) GTEST_SKIP() << "ThreadSanitizer may hold a signal back";
    SignalAtEveryCallOfBoth(SkewedBytes(1'200'000, 8));
}

// The large files below take the threaded road; with four threads whatever
// the machine has, and with two, where the decoder's one helper decodes while
// the main thread writes behind it.
TEST(Kill, AStopSignalAtAnySystemCallOfTheThreadedRoadsLeavesNoTemporaryFile) {
    if (kSignalsMayBeHeldBack) GTEST_SKIP() << "ThreadSanitizer may hold a signal back";
    for (const char* threads : {"4", "2"}) {
        SCOPED_TRACE(std::string("VLUMO_THREADS=") + threads);
        ThreadSetting setting(threads);
        SignalAtEveryCallOfBoth(SkewedBytes(6'000'000, 8));
    }
}

TEST(Kill, TheEncoderKilledAnywhereLeavesTheOldContainerOrTheNewOne) {
    ThreadSetting four("4");
    KillRepeatedly({"vlumo", VlumoPath(), {"big.txt"}, "big.txt", "big.vlz"}, Original(), Container(), 1);
}

TEST(Kill, TheDecoderKilledAnywhereLeavesTheOldFileOrTheNewOne) {
    ThreadSetting four("4");
    KillRepeatedly({"unvlumo", UnvlumoPath(), {"-f", "big"}, "big.vlz", "big.txt"}, Container(), Original(), 2);
}

// Every signal whose default action ends a process, delivered while the
// temporary file is half written: the run ends by that very signal (so the
// shell sees why), and the temporary file is gone. SIGKILL, which no program
// can catch, is the one exception.
TEST(Kill, EverySignalThatEndsTheProcessRemovesTheTemporaryFile) {
    struct Ending {
        const char* name;  // as the fault plan spells it
        int number;
    };
    std::vector<Ending> endings = {
        {"INT", SIGINT},       {"TERM", SIGTERM},     {"HUP", SIGHUP},     {"QUIT", SIGQUIT},
        {"PIPE", SIGPIPE},     {"USR1", SIGUSR1},     {"USR2", SIGUSR2},   {"ALRM", SIGALRM},
        {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF},     {"XCPU", SIGXCPU},   {"IO", SIGIO},
        {"PWR", SIGPWR},       {"STKFLT", SIGSTKFLT}, {"RTMIN", SIGRTMIN}, {"RTMAX", SIGRTMAX},
    };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Under a sanitizer the fault signals belong to its report.
    for (const Ending fault :
         {Ending{"SEGV", SIGSEGV}, Ending{"BUS", SIGBUS}, Ending{"FPE", SIGFPE}, Ending{"ILL", SIGILL},
          Ending{"ABRT", SIGABRT}, Ending{"TRAP", SIGTRAP}, Ending{"SYS", SIGSYS}})
        endings.push_back(fault);
#endif
    // The signals that dump core must not leave a core file in the directory;
    // none may arrive ignored, as a test runner may have some.
    const rlimit noCore{0, 0};
    rlimit savedCore{};
    getrlimit(RLIMIT_CORE, &savedCore);
    setrlimit(RLIMIT_CORE, &noCore);

    const std::string input = SkewedBytes(1'200'000, 8);
    ScratchDir source;
    WriteFile(source / "big.txt", input);
    ASSERT_EQ(RunProgram(VlumoPath(), {"big.txt"}, source.path()).exitStatus, 0);
    const std::string container = ReadFile(source / "big.vlz");
    const struct {
        const char* program;
        std::string path;
        std::vector<std::string> args;
        const char* inputName;
        const std::string* input;
        const char* targetName;
    } roads[] = {{"vlumo", VlumoFaultyPath(), {"big.txt"}, "big.txt", &input, "big.vlz"},
                 {"unvlumo", UnvlumoFaultyPath(), {"-f", "big"}, "big.vlz", &container, "big.txt"}};

    for (const auto& road : roads) {
        for (const Ending& ending : endings) {
            SCOPED_TRACE(std::string(road.program) + " SIG" + ending.name);
            struct sigaction saved {};
            struct sigaction byDefault {};
            byDefault.sa_handler = SIG_DFL;
            sigaction(ending.number, nullptr, &saved);
            const bool wasIgnored = saved.sa_handler == SIG_IGN;
            if (wasIgnored) sigaction(ending.number, &byDefault, nullptr);

            ScratchDir dir;
            WriteFile(dir / road.inputName, *road.input);
            WriteFile(dir / road.targetName, OldTarget(road.targetName));
            const auto run =
                RunWithFaults(road.path, road.args, dir.path(), std::string("write:2:raise=") + ending.name);
            if (wasIgnored) sigaction(ending.number, &saved, nullptr);

            EXPECT_EQ(run.signal, ending.number) << "exit status " << run.exitStatus << "\n" << run.err;
            EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{});
            EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"big.txt", "big.vlz"}));
            EXPECT_TRUE(ReadFile(dir / road.targetName) == OldTarget(road.targetName)) << "the old file changed";
            EXPECT_TRUE(ReadFile(dir / road.inputName) == *road.input) << "the input changed";
        }
    }
    setrlimit(RLIMIT_CORE, &savedCore);
}

// A signal the caller ignores (nohup, "trap '' HUP", a shell's background job
// with SIGINT and SIGQUIT ignored) stays ignored: delivered while the
// temporary file is created, written and renamed, it changes nothing, and
// the run finishes as it would have without it.
TEST(Kill, ASignalTheCallerIgnoresStaysIgnoredAndTheRunFinishes) {
    const std::string input = SkewedBytes(1'200'000, 9);
    ScratchDir source;
    WriteFile(source / "big.txt", input);
    ASSERT_EQ(RunProgram(VlumoPath(), {"big.txt"}, source.path()).exitStatus, 0);
    const std::string container = ReadFile(source / "big.vlz");
    const struct {
        Road road;
        const std::string* input;
        const std::string* newBytes;
    } roads[] = {{{"vlumo", VlumoFaultyPath(), {"big.txt"}, "big.txt", "big.vlz"}, &input, &container},
                 {{"unvlumo", UnvlumoFaultyPath(), {"-f", "big"}, "big.vlz", "big.txt"}, &container, &input}};
    for (const auto& [road, roadInput, newBytes] : roads) {
        for (const std::string sig : {"HUP", "INT", "QUIT", "TERM", "PIPE", "USR1", "ALRM"}) {
            SCOPED_TRACE(std::string(road.program) + " SIG" + sig);
            ScratchDir dir;
            WriteFile(dir / road.inputName, *roadInput);
            WriteFile(dir / road.targetName, OldTarget(road.targetName));
            // The shell ignores the signal and the program inherits that.
            std::vector<std::string> args = {"-c", "trap '' " + sig + "; exec \"$0\" \"$@\"", road.path};
            args.insert(args.end(), road.args.begin(), road.args.end());
            const std::string at = ":raise=" + sig;
            const auto run =
                RunWithFaults("/bin/sh", args, dir.path(), "open_output:1" + at + ",write:2" + at + ",rename:1" + at);
            EXPECT_EQ(run.signal, 0);
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(WhatTheTargetHolds(dir / road.targetName, *newBytes), Holds::New);
            EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"big.txt", "big.vlz"}));
        }
    }
}
