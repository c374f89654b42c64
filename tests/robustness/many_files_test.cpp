// Several files in one run, and standard input, put through the trials of the
// other robustness suites: a failing call, a stop signal at any call, kills at
// random moments, an input that changes while it is read. A failure stays with
// its own file (the others complete); no temporary file is left, in the
// directory or in $TMPDIR; a target holds its old bytes or exactly the new
// ones. And one process that writes thousands of files in turn gives back
// every cleanup slot it takes: a slot kept per file would run out well before
// the last file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/robustness/robustness_support.h"

using namespace testing_support;
using namespace robustness;

namespace {

// A run of one program over several files: what it reads, what its targets
// hold before it, and what they must hold once it has done each file.
struct Batch {
    std::string program;  // "vlumo" or "unvlumo"
    std::string path;     // its test build
    std::vector<std::string> args;
    std::vector<std::string> inputNames, inputs;
    std::vector<std::string> targetNames, oldTargets, newTargets;
};

std::string Numbered(std::size_t i, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "f%04zu%s", i, extension);
    return name;
}

std::string ContainerName(const std::string& name) { return fs::path(name).replace_extension(".vlz").string(); }

// The container that a run of the program proper on `name` alone makes.
std::string ContainerOf(const std::string& name, const std::string& bytes) {
    ScratchDir dir;
    WriteFile(dir / name, bytes);
    const auto run = RunProgram(VlumoPath(), {name}, dir.path());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return ReadFile(dir / ContainerName(name));
}

// Small files of a few sizes, each with its old container (of an older
// version of the same file, so that the run may replace it).
Batch EncodingOf(std::size_t count, bool oldTargets = true) {
    Batch b{"vlumo", VlumoFaultyPath(), {}, {}, {}, {}, {}, {}};
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = Numbered(i, ".txt");
        b.args.push_back(name);
        b.inputNames.push_back(name);
        b.inputs.push_back(SkewedBytes(1'000 + (i * 7'919) % 40'000, 100 + static_cast<std::uint32_t>(i)));
        b.targetNames.push_back(ContainerName(name));
        b.oldTargets.push_back(oldTargets ? ContainerOf(name, "an older " + name + "\n") : "");
        b.newTargets.push_back(ContainerOf(name, b.inputs.back()));
    }
    return b;
}

Batch DecodingOf(const Batch& enc) {
    // -f: each old restored file holds other bytes, which only a forced run
    // replaces.
    Batch b{"unvlumo", UnvlumoFaultyPath(), {"-f"}, {}, {}, {}, {}, {}};
    for (std::size_t i = 0; i < enc.inputNames.size(); ++i) {
        b.args.push_back(enc.targetNames[i]);
        b.inputNames.push_back(enc.targetNames[i]);
        b.inputs.push_back(enc.newTargets[i]);
        b.targetNames.push_back(enc.inputNames[i]);
        b.oldTargets.push_back("an old restored " + enc.inputNames[i] + "\n");
        b.newTargets.push_back(enc.inputs[i]);
    }
    return b;
}

// Three files: one piece of work, so even with helpers they are done one
// after the other by one thread. Twelve: two pieces, done side by side.
const Batch& Encoding3() {
    static const Batch b = EncodingOf(3);
    return b;
}
const Batch& Decoding3() {
    static const Batch b = DecodingOf(Encoding3());
    return b;
}
const Batch& Encoding12() {
    static const Batch b = EncodingOf(12);
    return b;
}
const Batch& Decoding12() {
    static const Batch b = DecodingOf(Encoding12());
    return b;
}

void Prepare(const Batch& b, const ScratchDir& dir) {
    for (std::size_t i = 0; i < b.inputs.size(); ++i) {
        WriteFile(dir / b.inputNames[i], b.inputs[i]);
        if (!b.oldTargets[i].empty()) WriteFile(dir / b.targetNames[i], b.oldTargets[i]);
    }
}

// What a run left of a batch: how many targets still hold their old bytes
// (or are still absent), and which of them. A target that holds anything
// else, a changed input, a temporary file or a new or lost entry fails the
// test.
struct Left {
    int old = 0;
    std::vector<std::string> oldNames;
};

Left CheckLeft(const Batch& b, const ScratchDir& dir, const std::vector<std::string>& before) {
    Left left;
    EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{});
    for (std::size_t i = 0; i < b.inputs.size(); ++i) {
        EXPECT_TRUE(ReadFile(dir / b.inputNames[i]) == b.inputs[i]) << b.inputNames[i] << " changed";
        const fs::path target = dir / b.targetNames[i];
        if (b.oldTargets[i].empty() && !fs::exists(target)) {
            ++left.old;
            left.oldNames.push_back(b.targetNames[i]);
            continue;
        }
        const std::string now = ReadFile(target);
        if (now == b.newTargets[i]) continue;
        if (now == b.oldTargets[i]) {
            ++left.old;
            left.oldNames.push_back(b.targetNames[i]);
            continue;
        }
        ADD_FAILURE() << b.targetNames[i] << " holds neither its old bytes nor the new ones (" << now.size()
                      << " bytes)";
    }
    auto after = Entries(dir.path());
    // Targets that were absent may now be there.
    std::vector<std::string> expected = before;
    for (std::size_t i = 0; i < b.inputs.size(); ++i)
        if (b.oldTargets[i].empty() && fs::exists(dir / b.targetNames[i])) expected.push_back(b.targetNames[i]);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected) << "nothing may be created or removed but the targets";
    return left;
}

// The calls of an undisturbed run, each with its number among the calls of
// its kind ("write", 3). With helper threads the order differs from run to
// run, but every run makes the same calls of each kind (the syncs aside, see
// IsSync), so the Nth call is always a real call of some file.
struct Call {
    std::string op;
    int number;
};

std::vector<Call> CallsOf(const std::string& program, const std::vector<std::string>& args, const ScratchDir& dir) {
    const fs::path log = dir.path() / "calls.log";
    const auto run = RunWithFaults(program, args, dir.path(), "", log);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::vector<Call> calls;
    std::map<std::string, int> seen;
    for (const auto& op : ReadLines(log)) calls.push_back({op, ++seen[op]});
    fs::remove(log);
    return calls;
}

std::vector<Call> CallsOf(const Batch& b) {
    ScratchDir dir;
    Prepare(b, dir);
    const auto calls = CallsOf(b.path, b.args, dir);
    for (std::size_t i = 0; i < b.inputs.size(); ++i)
        EXPECT_TRUE(ReadFile(dir / b.targetNames[i]) == b.newTargets[i]) << "the test build must behave as the program";
    return calls;
}

// Every call of a short run; of a long one, every call of about its first
// file and then every `stride`-th, so the matrix stays a few seconds long
// while each kind of call and each file's place in the run is still hit.
std::vector<Call> Sampled(const std::vector<Call>& calls, std::size_t files, std::size_t stride) {
    if (files <= 3) return calls;
    const std::size_t firstFile = calls.size() / files;
    std::vector<Call> kept;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (i < firstFile || i % stride == 0) kept.push_back(calls[i]);
    return kept;
}

// The syncs of new files: with helpers, a batch of files is synced by one
// call, and how many files one call covers depends on how fast the disk
// takes them, so their number differs from run to run.
bool IsSync(const std::string& op) { return op == "fsync" || op == "syncfs"; }

// The errno a failing call gets, and for a read or a write an interruption,
// which is simply made again.
const char* const kErrnos[] = {"ENOSPC", "EIO", "EACCES"};

// One failing call in a several-file run fails at most the one file it
// belongs to: the run ends with status 1 and that file's old target, or
// (a failure the run gets over) with status 0 and every file complete.
std::string RunFailing(const Batch& b, const std::string& plan) {
    SCOPED_TRACE(b.program + " with " + plan);
    ScratchDir dir;
    Prepare(b, dir);
    const auto before = Entries(dir.path());
    const auto run = RunWithFaults(b.path, b.args, dir.path(), plan);
    EXPECT_EQ(run.signal, 0) << "ended by a signal";
    const Left left = CheckLeft(b, dir, before);
    if (run.exitStatus == 0) {
        EXPECT_EQ(left.old, 0) << "exit 0, yet a file was not done";
        return "exit 0, every file done";
    }
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_EQ(left.old, 1) << "one failing call may fail one file, no other\n" << run.err;
    EXPECT_FALSE(run.err.empty()) << "a failure without a word";
    if (left.old == 1) {
        // The report names the file it is about: its input or its target.
        const auto i = std::find(b.targetNames.begin(), b.targetNames.end(), left.oldNames[0]) - b.targetNames.begin();
        EXPECT_TRUE(run.err.find(b.targetNames[i]) != std::string::npos ||
                    run.err.find(b.inputNames[i]) != std::string::npos)
            << run.err;
    }
    return "exit 1, one file kept its old target";
}

void PrintMatrix(const std::string& title, const std::map<std::string, std::map<std::string, int>>& matrix) {
    for (const auto& [row, outcomes] : matrix)
        for (const auto& [outcome, count] : outcomes)
            std::printf("[%s] %-28s -> %s (%d call%s)\n", title.c_str(), row.c_str(), outcome.c_str(), count,
                        count == 1 ? "" : "s");
}

void FailEveryCall(const Batch& b, const char* threads, std::size_t stride) {
    ThreadSetting setting(threads);
    const auto calls = Sampled(CallsOf(b), b.inputs.size(), stride);
    ASSERT_FALSE(calls.empty());
    std::map<std::string, std::map<std::string, int>> matrix;
    for (const Call& call : calls) {
        const std::string at = call.op + ":" + std::to_string(call.number) + ":";
        for (const char* err : kErrnos) ++matrix[call.op + " " + err][RunFailing(b, at + err)];
        if (call.op == "read" || call.op == "write") {
            const std::string outcome = RunFailing(b, at + "EINTR");
            EXPECT_EQ(outcome, "exit 0, every file done") << "an interrupted call is made again: " << at;
            ++matrix[call.op + " EINTR"][outcome];
        }
    }
    PrintMatrix(b.program + " " + std::to_string(b.inputs.size()) + " files, VLUMO_THREADS=" + threads, matrix);
}

// Standard input: a pipe, or a file given with "<". Standard output, when
// no target is named, is the result.
enum class Feed { Pipe, File };

struct StreamCase {
    const char* what;
    std::string path;
    std::vector<std::string> args;
    Feed feed;
    std::string fed;
    const char* threads;
    std::string targetName;  // empty: the result goes to standard output
    std::string oldTarget;
    std::string newBytes;
};

const std::string kStreamSource = "source.bin";
// Standard input of this size or more is the large one.
constexpr std::size_t kLargeStream = 4u << 20;  // the file given with "<"

void Prepare(const StreamCase& c, const ScratchDir& dir) {
    if (c.feed == Feed::File) WriteFile(dir / kStreamSource, c.fed);
    if (!c.targetName.empty()) WriteFile(dir / c.targetName, c.oldTarget);
}

// Standard input on a pipe fed by a process of its own, so that a program
// that writes as it reads never waits for a test that is still feeding it.
// The pipe is a named one in `feedDir`, which the shell opens for the program.
ProgramResult RunFedByPipe(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                           const fs::path& feedDir, const std::string& bytes) {
    const fs::path fifo = feedDir / "feed";
    if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    const pid_t feeder = fork();
    if (feeder < 0) throw std::runtime_error("fork");
    if (feeder == 0) {
        // A program that stops reading ends the feed, not the feeder.
        signal(SIGPIPE, SIG_IGN);
        const int fd = open(fifo.c_str(), O_WRONLY);
        std::size_t fed = 0;
        while (fd >= 0 && fed < bytes.size()) {
            const ssize_t put = write(fd, bytes.data() + fed, bytes.size() - fed);
            if (put <= 0) break;
            fed += static_cast<std::size_t>(put);
        }
        _exit(0);
    }
    std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" < '" + fifo.string() + "'", program};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    auto run = RunProgram("/bin/sh", shellArgs, cwd);
    int status = 0;
    while (waitpid(feeder, &status, 0) < 0 && errno == EINTR) {
    }
    fs::remove(fifo);
    return run;
}

// Runs a stream case under `plan` with $TMPDIR pointed at `temporary`.
ProgramResult RunStream(const StreamCase& c, const ScratchDir& dir, const fs::path& temporary, const std::string& plan,
                        const fs::path& log = {}) {
    ThreadSetting setting(c.threads);
    ScratchDir feedDir;  // made before $TMPDIR is changed
    std::optional<std::string> savedTemporary;
    if (const char* was = std::getenv("TMPDIR")) savedTemporary = was;
    setenv("TMPDIR", temporary.c_str(), 1);
    setenv("VLUMO_FAULT", plan.c_str(), 1);
    if (!log.empty()) setenv("VLUMO_FAULT_LOG", log.c_str(), 1);
    ProgramResult run;
    if (c.feed == Feed::Pipe) {
        run = RunFedByPipe(c.path, c.args, dir.path(), feedDir.path(), c.fed);
    } else {
        // The shell gives standard input from the file and then becomes the
        // program, whose end is then the end the test sees.
        std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" < " + kStreamSource, c.path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run = RunProgram("/bin/sh", args, dir.path());
    }
    unsetenv("VLUMO_FAULT");
    unsetenv("VLUMO_FAULT_LOG");
    if (savedTemporary)
        setenv("TMPDIR", savedTemporary->c_str(), 1);
    else
        unsetenv("TMPDIR");
    return run;
}

// What a stream run left: the target (or standard output) holds the old
// bytes or the new ones, and a result cut short on standard output is at
// least a beginning of the right bytes. Gives whether the new result is
// complete.
bool CheckStreamLeft(const StreamCase& c, const ScratchDir& dir, const ScratchDir& temporary,
                     const std::vector<std::string>& before, const ProgramResult& run) {
    EXPECT_EQ(Entries(temporary.path()), std::vector<std::string>{}) << "the spool left a file in $TMPDIR";
    EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(Entries(dir.path()), before) << "nothing may be created or removed";
    if (c.feed == Feed::File) {
        EXPECT_TRUE(ReadFile(dir / kStreamSource) == c.fed) << "the input changed";
    }
    if (c.targetName.empty()) {
        EXPECT_TRUE(c.newBytes.compare(0, run.out.size(), run.out) == 0 && run.out.size() <= c.newBytes.size())
            << "standard output holds other bytes than the result (" << run.out.size() << " bytes)";
        return run.out.size() == c.newBytes.size();
    }
    const std::string now = ReadFile(dir / c.targetName);
    if (now == c.newBytes) return true;
    EXPECT_TRUE(now == c.oldTarget) << "the target holds neither its old bytes nor the new ones";
    return false;
}

const std::vector<StreamCase>& StreamCases() {
    static const std::vector<StreamCase> cases = [] {
        // Several chunks of the spool and of the packing.
        const std::string input = SkewedBytes(1'300'000, 21);
        const std::string container = ContainerOf("data.txt", input);
        // Large enough for the threaded road, where one more thread reads
        // the pipe ahead while the helpers decode.
        const std::string large = SkewedBytes(6'000'000, 22);
        const std::string largeContainer = ContainerOf("data.txt", large);
        const std::string oldContainer = ContainerOf("data.txt", "an older data.txt\n");
        const std::string oldRestored = "an old restored data.txt\n";
        const std::vector<std::string> named = {"--name", "data.txt"};
        const auto with = [&](std::vector<std::string> more) {
            std::vector<std::string> args = named;
            args.insert(args.end(), more.begin(), more.end());
            return args;
        };
        return std::vector<StreamCase>{
            {"vlumo, a pipe to standard output", VlumoFaultyPath(), named, Feed::Pipe, input, "1", "", "", container},
            {"vlumo -, a pipe to -o data.vlz", VlumoFaultyPath(), with({"-o", "data.vlz", "-"}), Feed::Pipe, input, "1",
             "data.vlz", oldContainer, container},
            {"vlumo, a large pipe, counted as it comes", VlumoFaultyPath(), named, Feed::Pipe, large, "4", "", "",
             largeContainer},
            {"vlumo, < file to standard output", VlumoFaultyPath(), named, Feed::File, input, "1", "", "", container},
            {"vlumo, < file to -o data.vlz", VlumoFaultyPath(), with({"-o", "data.vlz"}), Feed::File, input, "4",
             "data.vlz", oldContainer, container},
            {"unvlumo -c -, a pipe", UnvlumoFaultyPath(), {"-c", "-"}, Feed::Pipe, container, "1", "", "", input},
            {"unvlumo, < file to standard output", UnvlumoFaultyPath(), {}, Feed::File, container, "1", "", "", input},
            {"unvlumo -fo data.txt -, a pipe",
             UnvlumoFaultyPath(),
             {"-f", "-o", "data.txt", "-"},
             Feed::Pipe,
             container,
             "1",
             "data.txt",
             oldRestored,
             input},
            {"unvlumo -c -, a large pipe, read ahead",
             UnvlumoFaultyPath(),
             {"-c", "-"},
             Feed::Pipe,
             largeContainer,
             "4",
             "",
             "",
             large},
        };
    }();
    return cases;
}

std::vector<Call> CallsOf(const StreamCase& c) {
    ScratchDir dir, temporary, logs;
    Prepare(c, dir);
    const fs::path log = logs / "calls.log";
    const auto before = Entries(dir.path());
    const auto run = RunStream(c, dir, temporary.path(), "", log);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(CheckStreamLeft(c, dir, temporary, before, run)) << "the test build must behave as the program";
    std::vector<Call> calls;
    std::map<std::string, int> seen;
    for (const auto& op : ReadLines(log)) calls.push_back({op, ++seen[op]});
    return calls;
}

// Standard input's pipe may hand over its bytes in more or fewer reads from
// one run to the next, so the Nth read may not come: such a run simply
// completes, which the checks allow.
std::string RunStreamFailing(const StreamCase& c, const std::string& plan) {
    SCOPED_TRACE(std::string(c.what) + " with " + plan);
    ScratchDir dir, temporary;
    Prepare(c, dir);
    const auto before = Entries(dir.path());
    const auto run = RunStream(c, dir, temporary.path(), plan);
    EXPECT_EQ(run.signal, 0) << "ended by a signal";
    const bool complete = CheckStreamLeft(c, dir, temporary, before, run);
    if (run.exitStatus == 0) {
        EXPECT_TRUE(complete) << "exit 0 with the result incomplete";
        return "exit 0, complete";
    }
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_FALSE(run.err.empty()) << "a failure without a word";
    if (!c.targetName.empty()) {
        EXPECT_FALSE(complete) << "exit 1, yet the new file was put in place";
    }
    return "exit 1";
}

// A line for the log of a test: how long it took.
class Timed {
public:
    explicit Timed(std::string what) : what_(std::move(what)), start_(std::chrono::steady_clock::now()) {}
    ~Timed() {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
        std::printf("[time] %s: %lld ms\n", what_.c_str(), static_cast<long long>(ms.count()));
    }

private:
    std::string what_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace

TEST(ManyFiles, EveryFailingCallOfAThreeFileRunFailsOnlyItsFile) {
    Timed timed("failing calls, three files, one thread");
    FailEveryCall(Encoding3(), "1", 1);
    FailEveryCall(Decoding3(), "1", 1);
}

// Three files are one piece of work: a helper does them, the owner prints.
TEST(ManyFiles, EveryFailingCallOfAThreeFileRunWithHelpersFailsOnlyItsFile) {
    Timed timed("failing calls, three files, four threads");
    FailEveryCall(Encoding3(), "4", 1);
    FailEveryCall(Decoding3(), "4", 1);
}

// Twelve files are two pieces of work, which helpers do side by side: the
// calls of two files interleave, and a failure must still stay with its own
// file. Every call of about the first file is failed, then every seventh.
TEST(ManyFiles, FailingCallsOfTwelveFilesSideBySideFailOnlyTheirFile) {
    Timed timed("failing calls, twelve files side by side");
    FailEveryCall(Encoding12(), "4", 7);
    FailEveryCall(Decoding12(), "4", 7);
}

// A run from standard input makes a few dozen calls, the large pipe more
// than a hundred (its reads come as the pipe hands them over): past the
// first twelve, every third call is failed.
void FailEveryCallOfStreams(const std::string& program) {
    for (const StreamCase& c : StreamCases()) {
        if (c.path != program) continue;
        SCOPED_TRACE(c.what);
        const auto all = CallsOf(c);
        ASSERT_FALSE(all.empty());
        std::vector<Call> calls;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (i < 12 || i % 3 == 0) calls.push_back(all[i]);
        std::map<std::string, std::map<std::string, int>> matrix;
        for (const Call& call : calls) {
            const std::string at = call.op + ":" + std::to_string(call.number) + ":";
            for (const char* err : kErrnos) ++matrix[call.op + " " + err][RunStreamFailing(c, at + err)];
            if (call.op == "read" || call.op == "write") {
                const std::string outcome = RunStreamFailing(c, at + "EINTR");
                EXPECT_EQ(outcome, "exit 0, complete") << "an interrupted call is made again: " << at;
                ++matrix[call.op + " EINTR"][outcome];
            }
        }
        PrintMatrix(c.what, matrix);
    }
}

TEST(ManyFiles, EveryFailingCallOfTheEncoderOnStandardInputEndsCleanly) {
    Timed timed("failing calls, vlumo on standard input");
    FailEveryCallOfStreams(VlumoFaultyPath());
}

TEST(ManyFiles, EveryFailingCallOfTheDecoderOnStandardInputEndsCleanly) {
    Timed timed("failing calls, unvlumo on standard input");
    FailEveryCallOfStreams(UnvlumoFaultyPath());
}

namespace {

struct StopSignal {
    const char* name;  // as the fault plan spells it
    int number;
};
const StopSignal kStopSignals[] = {{"INT", SIGINT}, {"TERM", SIGTERM}};

// A stop signal at each call of a several-file run in turn: the run ends by
// that signal, whichever file was being written and by whichever thread;
// each target holds its old bytes or its new ones.
void SignalAtEveryCall(const Batch& b, const char* threads, std::size_t stride) {
    ThreadSetting setting(threads);
    const auto calls = Sampled(CallsOf(b), b.inputs.size(), stride);
    ASSERT_FALSE(calls.empty());
    int runs = 0, oldKept = 0, newInPlace = 0;
    for (const Call& call : calls) {
        for (const StopSignal& sig : kStopSignals) {
            const std::string plan = call.op + ":" + std::to_string(call.number) + ":raise=" + sig.name;
            SCOPED_TRACE(b.program + " with " + plan);
            ScratchDir dir;
            Prepare(b, dir);
            const auto before = Entries(dir.path());
            const auto run = RunWithFaults(b.path, b.args, dir.path(), plan);
            ++runs;
            // Side by side, the files are synced in as many batches as the
            // disk's pace makes: the Nth sync, and its signal, may not come.
            const bool noSuchCall = run.exitStatus == 0 && IsSync(call.op);
            if (!noSuchCall) {
                EXPECT_EQ(run.signal, sig.number) << "exit status " << run.exitStatus << "\n" << run.err;
            }
            const Left left = CheckLeft(b, dir, before);
            oldKept += left.old;
            newInPlace += static_cast<int>(b.inputs.size()) - left.old;
        }
    }
    std::printf(
        "[signal at each call] %s %zu files, VLUMO_THREADS=%s: %zu calls x %zu signals = %d runs; targets: old kept "
        "%d, new in place %d, other 0; temporary file left 0\n",
        b.program.c_str(), b.inputs.size(), threads, calls.size(), std::size(kStopSignals), runs, oldKept, newInPlace);
    EXPECT_GT(oldKept, 0);
    EXPECT_GT(newInPlace, 0);
}

void SignalAtEveryCallOfStreams() {
    for (const StreamCase& c : StreamCases()) {
        // The targets named by -o, where old and new can be told apart, and
        // the large pipe, the one the decoder reads ahead on a thread of its
        // own.
        if (c.targetName.empty() && c.newBytes.size() < kLargeStream) continue;
        SCOPED_TRACE(c.what);
        const auto all = CallsOf(c);
        int runs = 0, complete = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (i >= 12 && i % 3 != 0) continue;
            const Call& call = all[i];
            const std::string plan = call.op + ":" + std::to_string(call.number) + ":raise=INT";
            SCOPED_TRACE(plan);
            ScratchDir dir, temporary;
            Prepare(c, dir);
            const auto before = Entries(dir.path());
            const auto run = RunStream(c, dir, temporary.path(), plan);
            ++runs;
            // A pipe may hand over its bytes in fewer reads this time: the
            // Nth read, and its signal, may not come.
            const bool noSuchCall = run.exitStatus == 0 && call.op == "read" && c.feed == Feed::Pipe;
            if (!noSuchCall) {
                EXPECT_EQ(run.signal, SIGINT) << "exit status " << run.exitStatus << "\n" << run.err;
            }
            if (CheckStreamLeft(c, dir, temporary, before, run)) ++complete;
        }
        std::printf("[signal at each call] %s: %d runs, %d with the new result complete; temporary file left 0\n",
                    c.what, runs, complete);
    }
}

}  // namespace

TEST(ManyFiles, AStopSignalAtAnyCallOfAThreeFileRunLeavesOldOrNewTargetsAndNoTemporaryFile) {
    if (kSignalsMayBeHeldBack) GTEST_SKIP() << "ThreadSanitizer may hold a signal back";
    Timed timed("a signal at each call, three files");
    for (const char* threads : {"1", "4"}) {
        SignalAtEveryCall(Encoding3(), threads, 1);
        SignalAtEveryCall(Decoding3(), threads, 1);
    }
}

// Side by side, a helper makes the call at which the signal comes while the
// owner takes the signal: the helper's file in flight must go too (see
// AStopSignalWhileHelpersNameTheirFiles... below).
TEST(ManyFiles, AStopSignalAtAnyCallOfTwelveFilesSideBySideLeavesNoTemporaryFile) {
    if (kSignalsMayBeHeldBack) GTEST_SKIP() << "ThreadSanitizer may hold a signal back";
    Timed timed("a signal at each call, twelve files side by side");
    SignalAtEveryCall(Encoding12(), "4", 5);
    SignalAtEveryCall(Decoding12(), "4", 5);
}

TEST(ManyFiles, AStopSignalAtAnyCallOfAStandardInputRunLeavesNothingBehind) {
    if (kSignalsMayBeHeldBack) GTEST_SKIP() << "ThreadSanitizer may hold a signal back";
    Timed timed("a signal at each call, standard input");
    SignalAtEveryCallOfStreams();
}

namespace {

// The hidden-name road for every file of a run, as on a file system
// without unnamed files: each file's try at an unnamed file fails, and it
// makes a hidden name instead (open_hidden).
std::string HiddenNameRoad() { return "open_output:1+:EOPNOTSUPP,"; }

}  // namespace

// A stop signal during a run of several files side by side: the owner thread
// takes it and removes the held temporary files while helpers go on. A
// helper that made its hidden name just after that removal would leave the
// file behind; the removal waits for the namings under way, and none starts
// after it. Without that wait, twelve small files stopped at a helper's third
// file left a temporary file in about one run of seven. Here the helper that
// begins a naming sends the signal itself and goes on with its naming as the
// handler runs, so every run meets a naming under way, and the handler's
// last step lingers, so that a removal which did not wait has surely passed
// before the name is made. `after` varies where in the handler the helper
// goes on.
TEST(ManyFiles, AStopSignalWhileHelpersNameTheirFilesLeavesNoTemporaryFile) {
    Timed timed("a signal while helpers name their files");
    ThreadSetting four("4");
    for (const Batch* b : {&Encoding12(), &Decoding12()}) {
        int runs = 0, left = 0;
        for (const int naming : {2, 7, 11}) {
            for (const int after : {0, 1, 2, 4, 8, 16, 32, 64}) {
                // Helpers make hidden names on the road without unnamed files;
                // on the other, a file is named only when it is put in place,
                // by the owner.
                const std::string plan =
                    HiddenNameRoad() + "naming:" + std::to_string(naming) + ":hold=TERM+" + std::to_string(after);
                SCOPED_TRACE(b->program + " with " + plan);
                ScratchDir dir;
                Prepare(*b, dir);
                const auto before = Entries(dir.path());
                const auto run = RunWithFaults(b->path, b->args, dir.path(), plan);
                ++runs;
                EXPECT_EQ(run.signal, SIGTERM) << "exit status " << run.exitStatus << "\n" << run.err;
                if (!TemporaryFiles(dir.path()).empty()) ++left;
                CheckLeft(*b, dir, before);
            }
        }
        std::printf("[signal while naming] %s: %d of %d runs left a temporary file\n", b->program.c_str(), left, runs);
    }
}

namespace {

// Kills at random moments of a several-file run. A catchable signal leaves
// no temporary file; SIGKILL may leave one per file in flight (at most one
// per thread); no target ever holds anything but its old or its new bytes.
void KillBatchRepeatedly(const Batch& b, const std::string& program, const char* threads, const std::string& plan,
                         std::size_t mostInFlight, unsigned seed) {
    ThreadSetting setting(threads);
    const auto start = [&](const ScratchDir& dir) {
        setenv("VLUMO_FAULT", plan.c_str(), 1);
        auto run = std::make_unique<Background>(program, b.args, dir.path());
        unsetenv("VLUMO_FAULT");
        return run;
    };
    ScratchDir dir;
    Prepare(b, dir);
    const auto before = Entries(dir.path());
    // The kills are spread over a little more than the fastest of three
    // runs: on a disk, one sync of a run waits for whatever else the file
    // system holds, so a run now and then takes ten times the others, and
    // kills spread over that one would mostly come after the run's end.
    std::chrono::microseconds fastest = std::chrono::microseconds::max();
    for (int i = 0; i < 3; ++i) {
        Prepare(b, dir);
        const auto begun = std::chrono::steady_clock::now();
        const int status = start(dir)->Wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        fastest = std::min(
            fastest, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun));
        EXPECT_EQ(CheckLeft(b, dir, before).old, 0);
    }
    const long span = fastest.count() * 12 / 10;
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(0, span);
    constexpr int kRunsPerSignal = 20;
    for (const int sig : {SIGKILL, SIGINT, SIGTERM}) {
        int killed = 0, finished = 0, oldKept = 0, temporaryLeft = 0;
        std::size_t mostLeft = 0;
        for (int i = 0; i < kRunsPerSignal; ++i) {
            SCOPED_TRACE(b.program + " " + strsignal(sig) + " run " + std::to_string(i));
            Prepare(b, dir);
            const auto delay = std::chrono::microseconds(moment(random));
            auto run = start(dir);
            std::this_thread::sleep_for(delay);
            run->Signal(sig);
            const int status = run->Wait();
            if (WIFSIGNALED(status) && WTERMSIG(status) == sig) {
                ++killed;
            } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                ++finished;
            } else {
                ADD_FAILURE() << "ended with wait status " << status << " after " << delay.count() << " us";
            }
            const auto temporaries = TemporaryFiles(dir.path());
            if (sig != SIGKILL) {
                EXPECT_EQ(temporaries, std::vector<std::string>{});
            }
            EXPECT_LE(temporaries.size(), mostInFlight) << "more temporary files than files in flight";
            if (!temporaries.empty()) ++temporaryLeft;
            mostLeft = std::max(mostLeft, temporaries.size());
            for (const auto& name : temporaries) fs::remove(dir / name);
            oldKept += CheckLeft(b, dir, before).old;
        }
        std::printf(
            "[kill] %s %zu files, VLUMO_THREADS=%s%s, %-10s %d runs (moments 0..%ld us): %d killed, %d finished "
            "first; targets old kept %d, other 0; runs leaving a temporary file %d (at most %zu)\n",
            b.program.c_str(), b.inputs.size(), threads, plan.empty() ? "" : ", hidden names", strsignal(sig),
            kRunsPerSignal, span, killed, finished, oldKept, temporaryLeft, mostLeft);
        EXPECT_GT(killed, 0) << "no kill landed inside a run";
    }
}

const Batch& Encoding40() {
    static const Batch b = EncodingOf(40);
    return b;
}
const Batch& Decoding40() {
    static const Batch b = DecodingOf(Encoding40());
    return b;
}

}  // namespace

TEST(ManyFiles, KillsDuringASeveralFileRunLeaveNoPartialTarget) {
    Timed timed("kills, forty files");
    // The programs proper, side by side: at most a file per thread in flight.
    KillBatchRepeatedly(Encoding40(), VlumoPath(), "4", "", 4, 1);
    KillBatchRepeatedly(Decoding40(), UnvlumoPath(), "4", "", 4, 2);
    // Hidden names held for the whole of each write, one file at a time.
    KillBatchRepeatedly(Encoding40(), VlumoFaultyPath(), "1", HiddenNameRoad(), 1, 3);
    KillBatchRepeatedly(Decoding40(), UnvlumoFaultyPath(), "1", HiddenNameRoad(), 1, 4);
}

namespace {

// How often each kind of call came before the `nth` call of `op`.
std::map<std::string, int> CallsBefore(const std::vector<Call>& calls, const std::string& op, int nth) {
    std::map<std::string, int> counts;
    for (const Call& call : calls) {
        if (call.op == op && call.number == nth) return counts;
        ++counts[call.op];
    }
    ADD_FAILURE() << "the run made no call " << op << " #" << nth;
    return counts;
}

struct Change {
    const char* what;
    std::string plan;
};

// The encoder over several files while one of them changes under it (the
// change acts on the input opened last): that file is refused, or, where
// helpers leave it open whose file that is, its container holds its bytes
// from before the change or from after it, never a mixture; every other
// file is done.
void ExpectOnlyTheChangedFileRefused(const Batch& b, const Change& change, bool strict) {
    SCOPED_TRACE(change.what);
    ScratchDir dir;
    Prepare(b, dir);
    const auto run = RunWithFaults(b.path, b.args, dir.path(), change.plan);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{});
    int changed = 0, refused = 0;
    for (std::size_t i = 0; i < b.inputs.size(); ++i) {
        const std::string now = ReadFile(dir / b.inputNames[i]);
        const bool done = fs::exists(dir / b.targetNames[i]);
        const std::string container = done ? ReadFile(dir / b.targetNames[i]) : "";
        if (now == b.inputs[i]) {
            EXPECT_TRUE(container == b.newTargets[i]) << b.inputNames[i] << " did not change, yet is not done";
            continue;
        }
        ++changed;
        if (!done) {
            ++refused;
            EXPECT_NE(run.err.find(b.inputNames[i]), std::string::npos) << run.err;
            continue;
        }
        EXPECT_FALSE(strict) << b.inputNames[i] << " changed while it was read, yet was encoded";
        EXPECT_TRUE(container == b.newTargets[i] || container == ContainerOf(b.inputNames[i], now))
            << b.inputNames[i] << ": a container of neither its old bytes nor its new ones";
    }
    EXPECT_EQ(changed, 1) << "the plan changes one file";
    std::printf("[input change] %zu files, %s: %s\n", b.inputs.size(), change.what,
                refused != 0 ? "the changed file refused, the others done" : "every file done, each whole");
    EXPECT_EQ(run.exitStatus, refused == 0 ? 0 : 1) << run.err;
    if (refused != 0) {
        EXPECT_NE(run.err.find("changed while it was read"), std::string::npos) << run.err;
    }
}

}  // namespace

// One file at a time, the input opened last is the one being read: the
// second of three files changes after its survey, during it, and during its
// packing.
TEST(ManyFiles, AFileChangedDuringASeveralFileRunIsRefusedAndTheOthersAreDone) {
    Timed timed("input changes, three files");
    ThreadSetting one("1");
    const Batch b = EncodingOf(3, /*oldTargets=*/false);
    const auto calls = CallsOf(b);
    // One rewind per file parts its survey from its packing; the second
    // file's survey begins after the first file's reads.
    const int firstPackRead = CallsBefore(calls, "seek", 2)["read"] + 1;
    const int firstSurveyRead = CallsBefore(calls, "seek", 1)["read"] * 2 + 1;
    const std::string pack = "read:" + std::to_string(firstPackRead) + ":";
    const std::string survey = "read:" + std::to_string(firstSurveyRead) + ":";
    const Change changes[] = {
        {"grows after its survey", "seek:2:grow=1000"},
        {"shrinks after its survey", "seek:2:cut=100"},
        {"gains a value with no code after its survey", "seek:2:alter"},
        {"overwritten in place after its survey", "seek:2:overwrite"},
        {"grows during its survey", survey + "grow=1000"},
        {"overwritten in place during its survey", survey + "overwrite"},
        {"grows during its packing", pack + "grow=1000"},
        {"shrinks during its packing", pack + "cut=100"},
        {"overwritten in place during its packing", pack + "overwrite"},
    };
    for (const Change& change : changes) ExpectOnlyTheChangedFileRefused(b, change, true);
}

// Side by side, "the input opened last" may be another helper's file, opened
// a moment before: whichever file changes, it alone may be refused.
TEST(ManyFiles, AFileChangedDuringARunSideBySideIsRefusedOrEncodedWholeAndTheOthersAreDone) {
    Timed timed("input changes, twelve files side by side");
    ThreadSetting four("4");
    const Batch b = EncodingOf(12, /*oldTargets=*/false);
    const Change changes[] = {
        {"grows", "seek:6:grow=1000"},
        {"shrinks", "seek:6:cut=100"},
        {"gains a value with no code", "seek:6:alter"},
        {"overwritten in place", "seek:6:overwrite"},
        {"grows during a read", "read:15:grow=1000"},
    };
    for (const Change& change : changes) ExpectOnlyTheChangedFileRefused(b, change, false);
}

namespace {

constexpr std::size_t kThousands = 3'000;  // well past the 1,040 cleanup slots a process has

// Tiny files, each with bytes of its own.
std::string TinyFile(std::size_t i) {
    return "file " + std::to_string(i) + "\n" + SkewedBytes(20 + i % 200, 500 + static_cast<std::uint32_t>(i));
}

std::vector<std::string> NamesOf(std::size_t count, const char* extension) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) names.push_back(Numbered(i, extension));
    return names;
}

// Whether a program's error text tells of cleanup slots running out.
void ExpectNoSlotsRanOut(const ProgramResult& run) {
    EXPECT_EQ(run.err.find("too many temporary files"), std::string::npos) << "a cleanup slot is kept per file:\n"
                                                                           << run.err.substr(0, 2'000);
}

}  // namespace

// One process writes thousands of containers and then another restores
// them all: every run gives back the cleanup slot it took (a slot kept per
// file would run out after about a thousand files, and every later file
// would fail). On the road of unnamed files a slot is held from naming the
// complete file to its rename; on the hidden-name road, for the whole write.
TEST(ManyFiles, ThousandsOfFilesInOneRunGiveBackEveryCleanupSlot) {
    Timed timed("thousands of files, both ways, both roads");
    const struct {
        const char* road;
        const char* threads;
        std::string plan;
    } roads[] = {{"unnamed files", "4", ""}, {"hidden names", "1", HiddenNameRoad()}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        ThreadSetting setting(road.threads);
        ScratchDir dir;
        for (std::size_t i = 0; i < kThousands; ++i) WriteFile(dir / Numbered(i, ".txt"), TinyFile(i));
        const auto encoded = RunWithFaults(VlumoFaultyPath(), NamesOf(kThousands, ".txt"), dir.path(), road.plan);
        EXPECT_EQ(encoded.exitStatus, 0) << encoded.err.substr(0, 2'000);
        ExpectNoSlotsRanOut(encoded);
        EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{});
        // A spread of the containers, byte for byte as their own runs make
        // them; every one of them is then restored and compared.
        for (std::size_t i = 0; i < kThousands; i += 250)
            EXPECT_TRUE(ReadFile(dir / Numbered(i, ".vlz")) == ContainerOf(Numbered(i, ".txt"), TinyFile(i)))
                << Numbered(i, ".vlz");
        for (std::size_t i = 0; i < kThousands; ++i) fs::remove(dir / Numbered(i, ".txt"));

        const auto decoded = RunWithFaults(UnvlumoFaultyPath(), NamesOf(kThousands, ".vlz"), dir.path(), road.plan);
        EXPECT_EQ(decoded.exitStatus, 0) << decoded.err.substr(0, 2'000);
        ExpectNoSlotsRanOut(decoded);
        EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{});
        int wrong = 0;
        for (std::size_t i = 0; i < kThousands; ++i)
            if (ReadFile(dir / Numbered(i, ".txt")) != TinyFile(i)) ++wrong;
        EXPECT_EQ(wrong, 0) << "files restored wrong or not at all";
        EXPECT_EQ(Entries(dir.path()).size(), 2 * kThousands);
    }
}

// A file that fails gives its slot back too: thousands of files that each
// fail while their temporary file is held all fail for their own reason,
// never because the slots ran out, and leave nothing behind.
TEST(ManyFiles, ThousandsOfFailedFilesInOneRunGiveBackEveryCleanupSlot) {
    Timed timed("thousands of failed files");
    ThreadSetting one("1");
    const struct {
        const char* what;
        std::string plan;
        const char* report;
    } cases[] = {
        {"each write of a hidden name fails", HiddenNameRoad() + "write:1+:ENOSPC", "disk full"},
        {"each link of a complete file under its name fails", "link:1+:EIO", "input/output error"},
    };
    ScratchDir dir;
    for (std::size_t i = 0; i < kThousands; ++i) WriteFile(dir / Numbered(i, ".txt"), TinyFile(i));
    const auto before = Entries(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = RunWithFaults(VlumoFaultyPath(), NamesOf(kThousands, ".txt"), dir.path(), c.plan);
        EXPECT_EQ(run.exitStatus, 1);
        ExpectNoSlotsRanOut(run);
        std::size_t reports = 0;
        for (auto at = run.err.find(c.report); at != std::string::npos; at = run.err.find(c.report, at + 1)) ++reports;
        EXPECT_EQ(reports, kThousands) << "each file fails for the reason the plan gives";
        EXPECT_EQ(Entries(dir.path()), before) << "nothing may be left";
    }
}

// The look at an old file under the container name, which keeps a container
// of another file or a file that is no container unless --force, keeps a
// file it cannot open or read too: what it holds is unknown. For a user that
// is a file they may write but not read (mode 0200); the failing call shows
// it as root too:
//   VLUMO_FAULT=open_input:2:EACCES vlumo_faulty a.txt  (a.vlz holds other.txt)
//   VLUMO_FAULT=read:1:EIO vlumo_faulty a.txt           (a.vlz is no container)
TEST(ManyFiles, AnOldFileUnderTheContainerNameThatCannotBeReadIsKept) {
    const std::string other = ContainerOf("other.txt", "another file's bytes\n");
    const std::string notes = "notes that are no container\n";
    const struct {
        const char* what;
        const std::string* old;
        const char* plan;
    } cases[] = {
        {"a container of another file, not to be opened", &other, "open_input:2:EACCES"},
        {"a container of another file, not to be read", &other, "read:1:EIO"},
        {"no container, not to be opened", &notes, "open_input:2:EACCES"},
        {"no container, not to be read", &notes, "read:1:EIO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        WriteFile(dir / "a.txt", "my own bytes\n");
        WriteFile(dir / "a.vlz", *c.old);
        const auto run = RunWithFaults(VlumoFaultyPath(), {"a.txt"}, dir.path(), c.plan);
        EXPECT_EQ(run.exitStatus, 1) << run.err;
        EXPECT_TRUE(ReadFile(dir / "a.vlz") == *c.old) << "a.vlz was replaced without --force";
        EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{});
    }
}

namespace {

int CountOf(const std::vector<Call>& calls, const std::string& op) {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.op == op; }));
}

}  // namespace

// Where one call makes every file of a file system durable (a disk's, not
// one in memory), the files of a run wait for a shared sync: on one thread,
// which batches by count and time alone, a run of 200 small files syncs
// once for each half second it takes (once in a Release build; a few times
// under a sanitizer, which slows it tenfold), and no file by itself; with
// helpers, the syncs come as the disk takes them, each covering what was
// completed meanwhile.
TEST(ManyFiles, ManySmallFilesAreMadeDurableByFewSyncs) {
    Timed timed("syncs of 200 files");
    const Batch enc = EncodingOf(200, /*oldTargets=*/false);
    const Batch dec = DecodingOf(enc);
    for (const char* threads : {"1", "4"}) {
        ThreadSetting setting(threads);
        for (const Batch* b : {&enc, &dec}) {
            SCOPED_TRACE(b->program + " with VLUMO_THREADS=" + threads);
            const auto calls = CallsOf(*b);
            const int shared = CountOf(calls, "syncfs"), own = CountOf(calls, "fsync");
            if (shared == 0 && own == 0) GTEST_SKIP() << "a file system in memory: nothing to sync";
            if (shared == 0) GTEST_SKIP() << "this file system syncs each file by itself (" << own << " fsyncs)";
            std::printf("[syncs] %s, %zu files, VLUMO_THREADS=%s: %d shared, %d of a file alone\n", b->program.c_str(),
                        b->inputs.size(), threads, shared, own);
            if (std::string(threads) == "1") {
                EXPECT_GE(shared, 1);
                EXPECT_LE(shared, 10);
                EXPECT_EQ(own, 0);
            } else {
                EXPECT_LT(shared + own, static_cast<int>(b->inputs.size()));
            }
        }
    }
}

// A shared sync that fails is made up for by each file's own sync: every
// file whose own sync succeeds is durable, and done; one whose own sync
// fails too is not named, and says why in the words of its error; the
// other files go on. (One thread: the three files are one batch.)
TEST(ManyFiles, AFailedSharedSyncFailsOnlyTheFilesWhoseOwnSyncFails) {
    ThreadSetting one("1");
    for (const Batch* b : {&Encoding3(), &Decoding3()}) {
        SCOPED_TRACE(b->program);
        if (CountOf(CallsOf(*b), "syncfs") == 0) GTEST_SKIP() << "no shared sync on this file system";
        EXPECT_EQ(RunFailing(*b, "syncfs:1:EIO"), "exit 0, every file done");
        for (const char* err : {"EIO", "ENOSPC"}) {
            ScratchDir dir;
            Prepare(*b, dir);
            const auto before = Entries(dir.path());
            const auto run = RunWithFaults(b->path, b->args, dir.path(), std::string("syncfs:1:EIO,fsync:2:") + err);
            EXPECT_EQ(run.exitStatus, 1) << run.err;
            const Left left = CheckLeft(*b, dir, before);
            ASSERT_EQ(left.oldNames, std::vector<std::string>{b->targetNames[1]}) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_NE(run.err.find(b->targetNames[1]), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(std::string(err) == "EIO" ? "input/output error" : "disk full"), std::string::npos)
                << run.err;
        }
    }
}
