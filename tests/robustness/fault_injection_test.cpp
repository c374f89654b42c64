// Every system call of a real run, made to fail in turn: each failure must end
// in a clear message and exit status 1, leave no temporary file, and leave the
// input and the old target exactly as they were.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/robustness/robustness_support.h"
#include "tests/support/in_memory.h"

using namespace testing_support;
using namespace robustness;

namespace {

struct Scenario {
    std::string program;             // "vlumo" or "unvlumo"
    std::string path;                // its test build
    std::vector<std::string> steps;  // what the fatal-error report may name
    std::vector<std::string> args;
    std::string inputName;
    std::string input;
    std::string targetName;
    std::string oldTarget;
    std::string newTarget;
};

// The old container of the same file: the one a run brings up to date.
// Long enough to be looked into at its end too, where a trailer would be.
const std::string kOldContainer =
    reference::EncodeInMemory("an old container that must survive, a line long enough to be looked into\n", "DATA.TXT");
const std::string kOldRestored = "an old restored file that must survive\n";

// Built once: the input spans several read chunks and several writes.
const Scenario& Encoding() {
    static const Scenario scenario = [] {
        Scenario s{
            "vlumo",
            VlumoFaultyPath(),
            {"SurveyInput", "WriteHeader", "WriteFrequencyTable", "PackPayload", "WriteTrailer", "PlaceContainer"},
            {"data.txt"},
            "data.txt",
            SkewedBytes(1'300'000, 7),
            "data.vlz",
            kOldContainer,
            ""};
        ScratchDir dir;
        WriteFile(dir / "data.txt", s.input);
        if (RunProgram(VlumoPath(), {"data.txt"}, dir.path()).exitStatus == 0) s.newTarget = ReadFile(dir / "data.vlz");
        return s;
    }();
    return scenario;
}

const Scenario& Decoding() {
    static const Scenario scenario = [] {
        const Scenario& enc = Encoding();
        // -f: the old restored file holds other bytes, which only a forced
        // run replaces.
        return Scenario{"unvlumo",
                        UnvlumoFaultyPath(),
                        {"ReadContainerHeader", "ChooseOutput", "DecodeContainer", "PlaceRestoredFile"},
                        {"-f", "data"},
                        "data.vlz",
                        enc.newTarget,
                        "data.txt",
                        kOldRestored,
                        enc.input};
    }();
    return scenario;
}

// The same on the threaded road: an input large enough for helper threads,
// so the reads are made side by side by helpers and a failure in any of
// them must end the run as one on the main road does.
const Scenario& ThreadedEncoding() {
    static const Scenario scenario = [] {
        Scenario s = Encoding();
        s.input = SkewedBytes(6'000'000, 9);
        ThreadSetting four("4");
        ScratchDir dir;
        WriteFile(dir / "data.txt", s.input);
        s.newTarget =
            RunProgram(VlumoPath(), {"data.txt"}, dir.path()).exitStatus == 0 ? ReadFile(dir / "data.vlz") : "";
        return s;
    }();
    return scenario;
}

const Scenario& ThreadedDecoding() {
    static const Scenario scenario = [] {
        const Scenario& enc = ThreadedEncoding();
        Scenario s = Decoding();
        s.input = enc.newTarget;
        s.newTarget = enc.input;
        return s;
    }();
    return scenario;
}

void Prepare(const Scenario& s, const ScratchDir& dir) {
    WriteFile(dir / s.inputName, s.input);
    WriteFile(dir / s.targetName, s.oldTarget);
}

struct Fault {
    const char* name;    // the errno the call fails with
    const char* report;  // what the fatal-error report names
};
const Fault kFaults[] = {
    {"ENOSPC", "disk full"},
    {"EIO", "input/output error"},
    {"EACCES", "permission denied"},
    {"EROFS", "permission denied"},
};

enum class Expect { FatalReport, NotFound, Refused, Success };

// The calls of an undisturbed run, in order, each with its number among the
// calls of its kind ("write", 3).
struct Call {
    std::string op;
    int number;
};

std::vector<Call> CallsOf(const Scenario& s) {
    ScratchDir dir;
    Prepare(s, dir);
    const fs::path log = dir.path() / "calls.log";
    const auto run = RunWithFaults(s.path, s.args, dir.path(), "", log);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(ReadFile(dir / s.targetName) == s.newTarget) << "the test build must behave as the program";
    std::vector<Call> calls;
    std::map<std::string, int> seen;
    for (const auto& op : ReadLines(log)) calls.push_back({op, ++seen[op]});
    return calls;
}

// One run under `plan`; checks what it left and gives a short outcome text.
std::string RunOne(const Scenario& s, const std::string& plan, Expect expect, const char* report) {
    SCOPED_TRACE(s.program + " with " + plan);
    ScratchDir dir;
    Prepare(s, dir);
    const auto before = Entries(dir.path());
    const auto run = RunWithFaults(s.path, s.args, dir.path(), plan);

    EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(Entries(dir.path()), before) << "nothing may be created or removed";
    // Compared whole, not printed: the files are large.
    EXPECT_TRUE(ReadFile(dir / s.inputName) == s.input) << "the input changed";
    switch (expect) {
        case Expect::Success:
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            EXPECT_TRUE(ReadFile(dir / s.targetName) == s.newTarget) << "the new file is not in place";
            return "completes";
        case Expect::NotFound:
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(run.err, std::string("vlumo: data.txt: ") + report + "\n");
            EXPECT_TRUE(ReadFile(dir / s.targetName) == s.oldTarget) << "the old file changed";
            return "not-found message";
        case Expect::Refused:
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_NE(run.err.find(std::string("vlumo: data.txt: data.vlz cannot be read (") + report +
                                   "), so what it holds is unknown, and is kept (-f replaces it)"),
                      std::string::npos)
                << run.err;
            EXPECT_TRUE(ReadFile(dir / s.targetName) == s.oldTarget) << "the old file changed";
            return std::string("kept, \"") + report + "\"";
        case Expect::FatalReport: {
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_NE(run.err.find(std::string(": ") + report), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_TRUE(ReadFile(dir / s.targetName) == s.oldTarget) << "the old file changed";
            // The report names the step the failure ended, where VLUMO_DEBUG
            // asks for it (RunWithFaults sets it).
            const auto at = run.err.find(" (in ");
            const std::string step =
                at == std::string::npos ? "" : run.err.substr(at + 5, run.err.find(')', at) - at - 5);
            EXPECT_NE(std::find(s.steps.begin(), s.steps.end(), step), s.steps.end()) << run.err;
            return std::string("fatal report \"") + report + "\" in " + step;
        }
    }
    return "";
}

// Failures that cannot undo a complete file are not reported: the new file
// is already in place when the directory is synced.
bool IgnoredByDesign(const std::string& op) { return op == "open_directory" || op == "fsync_directory"; }

// Where an encoder's run is among its calls, for ExpectedFor.
enum class EncoderPhase { ExistenceTest, ContainerName, OldContainer, Work, PlacementName, PlacementLook, Placement };

// What a failure of `call` must lead to. The encoder's existence test (its
// first open of the input and the fstats of that open file) ends in the
// not-found exit on any failure. Its look into the old container (its own
// open, its header read and the read of its last bytes, where a trailer
// would be) tells a container of another file from the one this run brings
// up to date: where it fails, what the old file holds is unknown, and it is
// kept.
//
// The look is made twice: before the work, and again when the complete
// container is put in place (after its sync), since another process may
// have changed the name meanwhile; either look failing keeps the old file.
Expect ExpectedFor(const Scenario& s, const Call& call, EncoderPhase& phase, int& lookReads) {
    if (s.program == "vlumo") {
        if (phase == EncoderPhase::ExistenceTest && call.op != "open_input" && call.op != "stat_input")
            phase = EncoderPhase::ContainerName;
        if (phase == EncoderPhase::ExistenceTest) return Expect::NotFound;
        if ((phase == EncoderPhase::ContainerName || phase == EncoderPhase::PlacementName) && call.op == "open_input") {
            phase = phase == EncoderPhase::ContainerName ? EncoderPhase::OldContainer : EncoderPhase::PlacementLook;
            lookReads = 0;
        }
        if (phase == EncoderPhase::OldContainer || phase == EncoderPhase::PlacementLook) {
            // The header and the last bytes: the look's last two calls.
            if (call.op == "read" && ++lookReads == 2)
                phase = phase == EncoderPhase::OldContainer ? EncoderPhase::Work : EncoderPhase::Placement;
            return Expect::Refused;
        }
        if (phase == EncoderPhase::Work && call.op == "fsync") {
            phase = EncoderPhase::PlacementName;
            return Expect::FatalReport;
        }
    }
    return IgnoredByDesign(call.op) ? Expect::Success : Expect::FatalReport;
}

void RunMatrix(const Scenario& s) {
    ASSERT_FALSE(s.newTarget.empty());
    const auto calls = CallsOf(s);
    ASSERT_FALSE(calls.empty());

    // program/op/errno -> outcome, calls tested
    std::map<std::string, std::map<std::string, int>> matrix;
    EncoderPhase phase = EncoderPhase::ExistenceTest;
    int lookReads = 0;
    for (const Call& call : calls) {
        const Expect expect = ExpectedFor(s, call, phase, lookReads);
        for (const Fault& fault : kFaults) {
            const std::string plan = call.op + ":" + std::to_string(call.number) + ":" + fault.name;
            const std::string outcome = RunOne(s, plan, expect, fault.report);
            ++matrix[s.program + " " + call.op + " " + fault.name][outcome];
        }
        // An interrupted read or write is simply made again.
        if (call.op == "read" || call.op == "write") {
            const std::string plan = call.op + ":" + std::to_string(call.number) + ":EINTR";
            ++matrix[s.program + " " + call.op + " EINTR"][RunOne(s, plan, Expect::Success, "")];
        }
    }
    for (const auto& [row, outcomes] : matrix)
        for (const auto& [outcome, count] : outcomes)
            std::printf("[matrix] %-32s -> %s, exit %s, clean (%d call%s)\n", row.c_str(), outcome.c_str(),
                        outcome == "completes" ? "0" : "1", count, count == 1 ? "" : "s");
}

}  // namespace

TEST(FaultInjection, EveryFailingCallOfTheEncoderEndsCleanly) { RunMatrix(Encoding()); }

TEST(FaultInjection, EveryFailingCallOfTheDecoderEndsCleanly) { RunMatrix(Decoding()); }

TEST(FaultInjection, EveryFailingCallOfTheThreadedEncoderEndsCleanly) {
    ThreadSetting four("4");
    RunMatrix(ThreadedEncoding());
}

TEST(FaultInjection, EveryFailingCallOfTheThreadedDecoderEndsCleanly) {
    ThreadSetting four("4");
    RunMatrix(ThreadedDecoding());
}

// With two threads the decoder's one helper decodes while the main thread
// writes behind it: a road of its own.
TEST(FaultInjection, EveryFailingCallOfTheDecoderWritingBehindOneHelperEndsCleanly) {
    ThreadSetting two("2");
    RunMatrix(ThreadedDecoding());
}

// Removing the abandoned temporary file is the last thing a failed run does;
// when that fails too, nothing is left to try, but the target and the input
// must still be untouched and nothing but that one file may be left.
TEST(FaultInjection, AFailedRemovalLeavesTheTargetAndInputAlone) {
    for (const Scenario* s : {&Encoding(), &Decoding()}) {
        SCOPED_TRACE(s->program);
        ScratchDir dir;
        Prepare(*s, dir);
        // The hidden-name road (as on a file system with no unnamed files),
        // where a failed removal has a name to leave behind.
        const auto run =
            RunWithFaults(s->path, s->args, dir.path(), "open_output:1:EOPNOTSUPP,write:1:ENOSPC,unlink:1:EIO");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.err.find(": disk full"), std::string::npos) << run.err;
        EXPECT_TRUE(ReadFile(dir / s->inputName) == s->input) << "the input changed";
        EXPECT_TRUE(ReadFile(dir / s->targetName) == s->oldTarget) << "the old file changed";
        EXPECT_EQ(TemporaryFiles(dir.path()).size(), 1u);
        EXPECT_EQ(Entries(dir.path()).size(), 3u);
    }
}

// A source --rm cannot remove is kept, and said to be, and the run fails:
// its container is in place all the same.
TEST(FaultInjection, ASourceThatCannotBeRemovedFailsTheRunAndKeepsBoth) {
    ScratchDir dir;
    WriteFile(dir / "r.txt", "to be removed\n");
    WriteFile(dir / "s.txt", "removed\n");
    const auto run = RunWithFaults(VlumoFaultyPath(), {"--rm", "r.txt", "s.txt"}, dir.path(), "unlink:1:EPERM");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "vlumo: r.txt: not removed: permission denied\n");
    EXPECT_EQ(ReadFile(dir / "r.txt"), "to be removed\n");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"r.txt", "r.vlz", "s.vlz"}));
}

// A run whose file is in another directory than the current one works in
// that directory, its cleanup too: a failed write on the hidden-name road
// leaves no temporary file there, nor anything in the current directory.
TEST(FaultInjection, AFailedRunInAnotherDirectoryLeavesThatDirectoryAsItWas) {
    for (const Scenario* s : {&Encoding(), &Decoding()}) {
        // The scenario's options, then its file in the other directory.
        std::vector<std::string> options(s->args.begin(), s->args.end() - 1);
        const auto with = [&](std::vector<std::string> more) {
            std::vector<std::string> args = options;
            args.insert(args.end(), more.begin(), more.end());
            return args;
        };
        const std::vector<std::vector<std::string>> forms = {
            with({"sub/" + s->args.back()}),
            with({"-o", "sub/" + s->targetName, "sub/" + s->args.back()}),
        };
        for (const auto& args : forms) {
            SCOPED_TRACE(s->program + " " + args.back() + (args.size() > options.size() + 1 ? " with -o" : ""));
            ScratchDir dir;
            fs::create_directory(dir / "sub");
            WriteFile(dir / "sub" / s->inputName, s->input);
            WriteFile(dir / "sub" / s->targetName, s->oldTarget);
            const auto before = Entries(dir / "sub");
            const auto run = RunWithFaults(s->path, args, dir.path(), "open_output:1:EOPNOTSUPP,write:1:ENOSPC");
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_NE(run.err.find(": disk full"), std::string::npos) << run.err;
            EXPECT_EQ(Entries(dir / "sub"), before);
            EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"sub"});
            EXPECT_TRUE(ReadFile(dir / "sub" / s->targetName) == s->oldTarget) << "the old file changed";
            EXPECT_TRUE(ReadFile(dir / "sub" / s->inputName) == s->input) << "the input changed";
        }
    }
}

// Where a person sits at a terminal (one file named, no option), the report
// waits for a key; by then the temporary file must be gone, so closing the
// window (or a kill) during the wait leaves nothing behind.
TEST(FaultInjection, TheReportWaitsForAKeyOnlyAfterTheTemporaryFileIsGone) {
    for (const Scenario* s : {&Encoding(), &Decoding()}) {
        SCOPED_TRACE(s->program);
        ScratchDir dir;
        Prepare(*s, dir);
        setenv("VLUMO_FAULT", "write:2:ENOSPC", 1);
        Terminal terminal(s->path, {s->args.back()}, dir.path());
        unsetenv("VLUMO_FAULT");
        ASSERT_TRUE(terminal.WaitForError("Press any key", std::chrono::seconds(20))) << terminal.error();
        EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{});
        terminal.Type("x");
        const int status = terminal.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
        EXPECT_TRUE(ReadFile(dir / s->targetName) == s->oldTarget) << "the old file changed";
    }
}

// A file at the container name that cannot be read may hold anything: it is
// kept unless the run is forced, as one that holds no container is.
TEST(FaultInjection, AnOldFileThatCannotBeReadIsKeptUnlessForced) {
    const std::string other = "another file's data, no container\n";
    for (const char* plan : {"open_input:2:EACCES", "read:1:EIO"}) {
        SCOPED_TRACE(plan);
        ScratchDir dir;
        WriteFile(dir / "data.txt", "the input\n");
        WriteFile(dir / "data.vlz", other);
        const auto run = RunWithFaults(VlumoFaultyPath(), {"data.txt"}, dir.path(), plan);
        EXPECT_EQ(run.exitStatus, 1) << run.out;
        EXPECT_EQ(ReadFile(dir / "data.vlz"), other);
        EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{});
    }
}

// Another file takes the old container's name just before the new container
// is exchanged for it: what came out is put back under its name, and judged
// again (kept: it is no container of this file); where putting it back
// fails, it stays under the hidden name, which the run says, and is never
// removed as the run's own temporary file.
TEST(FaultInjection, AFileThatCannotBePutBackAfterAnExchangeIsKeptAndSaid) {
    const Scenario& s = Encoding();
    const std::string other = "another file\n";
    for (const char* plan : {"rename:1:replace", "rename:1:replace,rename:2:EIO"}) {
        SCOPED_TRACE(plan);
        ScratchDir dir;
        Prepare(s, dir);
        const auto run = RunWithFaults(s.path, s.args, dir.path(), plan);
        EXPECT_EQ(run.exitStatus, 1) << run.err;
        EXPECT_TRUE(ReadFile(dir / s.inputName) == s.input) << "the input changed";
        const std::vector<std::string> hidden = TemporaryFiles(dir.path());
        if (std::string_view(plan).find("EIO") == std::string_view::npos) {
            EXPECT_EQ(ReadFile(dir / s.targetName), other);
            EXPECT_EQ(hidden, std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(hidden.size(), 1u) << run.err;
        EXPECT_EQ(ReadFile(dir / hidden[0]), other);
        EXPECT_NE(run.err.find("is kept as "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(hidden[0] + "): input/output error"), std::string::npos) << run.err;
    }
}
