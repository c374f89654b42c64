// A request that is not done is no success: the exit status tells a script
// whether the file was handled ("vlumo "$f" && rm "$f""), and the reasons a
// run could not start are said plainly.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/robustness/robustness_support.h"
#include "tests/support/in_memory.h"

using namespace testing_support;
using namespace robustness;

namespace {

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

TEST(ExitStatus, OnlyADoneRequestOrAPlainHelpRequestSucceeds) {
    ScratchDir dir;
    // Longer than a PC name may be: a file there is still that file; a name
    // of no file keeps the help box, and is no success.
    const std::string deep = "deep/deeper/deepest/and/deeper/still/the/file.txt";
    const std::string gone = "deep/deeper/deepest/and/deeper/still/the/gone.txt";
    const std::string held = "deep/deeper/deepest/and/deeper/still/the/helds";
    ASSERT_GT(held.size(), 45u);
    fs::create_directories((dir / deep).parent_path());
    WriteFile(dir / deep, "a file in a deep directory");
    WriteFile(dir / (held + ".vlz"), reference::EncodeInMemory("held deep down", "HELDS.TXT"));
    WriteFile(dir / "here.txt", "here");
    WriteFile(dir / "here2.vlz", reference::EncodeInMemory("here, restored", "HERE2.TXT"));
    const std::string absolute = (dir / deep).string();  // always longer than the tail allows
    const std::string absoluteGone = (dir / gone).string();
    const std::string p46(46, 'x');

    struct Case {
        const char* program;
        std::string arg;  // empty: no argument
        int status;
        bool help;     // the help box is shown
        int errLines;  // lines on standard error
    };
    const std::vector<Case> cases = {
        // No argument and standard input on a pipe: a filter, here of nothing.
        {"vlumo", "", 0, false, 0},
        {"vlumo", "/?", 0, true, 0},
        {"vlumo", "here?", 1, true, 1},  // holds "?", names no file: the box, and no success
        {"vlumo", "here.txt", 0, false, 0},
        {"vlumo", deep, 0, false, 0},
        {"vlumo", absolute, 0, false, 0},
        {"vlumo", gone, 1, true, 1},
        {"vlumo", absoluteGone, 1, true, 1},
        {"vlumo", p46 + "?", 1, true, 1},  // long and holding "?": still a name not taken
        {"vlumo", "missing.txt", 1, false, 1},
        // An empty stream is no container.
        {"unvlumo", "", 1, false, 1},
        {"unvlumo", "/?", 0, true, 0},
        {"unvlumo", "here2", 0, false, 0},
        {"unvlumo", held, 0, false, 0},
        {"unvlumo", gone, 1, true, 1},
        {"unvlumo", absoluteGone, 1, true, 1},
        {"unvlumo", p46 + "~", 1, true, 1},
        {"unvlumo", "missing", 1, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arg);
        const std::vector<std::string> args = c.arg.empty() ? std::vector<std::string>{} : std::vector{c.arg};
        const auto r = RunProgram(std::string(c.program) == "vlumo" ? VlumoPath() : UnvlumoPath(), args, dir.path());
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_EQ(r.out.rfind("\xE2\x95\x94", 0) == 0, c.help) << r.out;
        EXPECT_EQ(Lines(r.err), c.errLines) << r.err;
        if (c.errLines == 1 && !c.arg.empty()) {
            EXPECT_NE(r.err.find(c.arg), std::string::npos) << r.err;
        }
    }
    EXPECT_TRUE(fs::exists(dir / "deep/deeper/deepest/and/deeper/still/the/file.vlz"));
    EXPECT_EQ(ReadFile(dir / "deep/deeper/deepest/and/deeper/still/the/helds.txt"), "held deep down");
    EXPECT_FALSE(fs::exists(dir / "deep/deeper/deepest/and/deeper/still/the/gone.vlz"));

    // What the status is for: a script removes only what was encoded.
    const auto script = [&](const std::string& name) {
        return RunProgram("/bin/sh", {"-c", "\"$0\" \"$1\" && rm \"$1\"", VlumoPath(), name}, dir.path());
    };
    WriteFile(dir / gone.substr(0, gone.size() - 4), "a neighbour of the name not taken");
    EXPECT_NE(script(absoluteGone).exitStatus, 0);
    EXPECT_TRUE(fs::exists(dir / gone.substr(0, gone.size() - 4)));
    EXPECT_EQ(script(absolute).exitStatus, 0);
    EXPECT_FALSE(fs::exists(dir / deep));
    const auto restored = RunProgram(UnvlumoPath(), {absolute.substr(0, absolute.size() - 4)}, dir.path());
    EXPECT_EQ(restored.exitStatus, 0) << restored.err;
    EXPECT_EQ(ReadFile(dir / deep), "a file in a deep directory");
}

// Under a memory limit too small to run in, the run says so and ends. Where
// exactly the limit bites depends on the size of the programs, so a range of
// limits is tried: each one either lets the run go as usual, or stops the
// loader before the program starts (nothing of ours ran), or ends in the
// clear report; never in an abort. At least one must reach the report. The
// limits that reach it span less than 100 KiB just above the loader's own
// need, so the steps are finer than that.
TEST(ExitStatus, TooLittleMemoryIsReportedNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory alone is larger than any such limit";
#endif
    ScratchDir dir;
    WriteFile(dir / "a.txt", "a small file\n");
    WriteFile(dir / "b.vlz", reference::EncodeInMemory("b", "B.TXT"));
    for (const auto& [program, arg] : {std::pair{VlumoPath(), "a.txt"}, std::pair{UnvlumoPath(), "b"}}) {
        SCOPED_TRACE(program);
        int reported = 0;
        // In steps of 25 KiB: the limits that pass the loader and still stop
        // the program span only about 75 KiB.
        for (int limit = 3000; limit <= 8000; limit += 25) {
            SCOPED_TRACE("ulimit -v " + std::to_string(limit));
            const auto before = Entries(dir.path());
            const auto r = RunProgram(
                "/bin/sh", {"-c", "ulimit -v " + std::to_string(limit) + " && exec \"$0\" \"$1\"", program, arg},
                dir.path());
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
            if (r.err.find(": out of memory") != std::string::npos) {
                ++reported;
                EXPECT_EQ(r.exitStatus, 1);
                EXPECT_EQ(Entries(dir.path()), before);
            }
        }
        EXPECT_GT(reported, 0) << "no limit reached the out-of-memory report";
    }
}

// Running out of memory fails the one file whose run asked for it, named,
// and the run goes on with the others. A large file takes the threaded road
// and more memory than a small one, so under some limits it fails while
// its small neighbours are done; as above, a range of limits is tried.
TEST(ExitStatus, RunningOutOfMemoryFailsOneFileAndTheRunGoesOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory alone is larger than any such limit";
#endif
    ScratchDir dir;
    WriteFile(dir / "a.txt", "small a\n");
    WriteFile(dir / "c.txt", "small c\n");
    std::string big(8'000'000, '\0');
    std::uint64_t x = 88172645463325252u;
    for (char& c : big) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x);
    }
    WriteFile(dir / "big.bin", big);
    const auto runUnder = [&](int limit) {
        return RunProgram(
            "/bin/sh",
            {"-c", "ulimit -v " + std::to_string(limit) + " && VLUMO_THREADS=4 exec \"$0\" -q a.txt big.bin c.txt",
             VlumoPath()},
            dir.path());
    };
    int goneOn = 0;
    for (int limit = 4000; limit <= 40000; limit += 500) {
        SCOPED_TRACE("ulimit -v " + std::to_string(limit));
        for (const char* c : {"a.vlz", "big.vlz", "c.vlz"}) fs::remove(dir / c);
        const auto r = runUnder(limit);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
        if (r.err != "vlumo: big.bin: out of memory\n") continue;
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_FALSE(fs::exists(dir / "big.vlz"));
        EXPECT_TRUE(fs::exists(dir / "a.vlz") && fs::exists(dir / "c.vlz")) << "the files beside it are done";
        ++goneOn;
    }
    EXPECT_GT(goneOn, 0) << "no limit failed the large file alone";
}

// An input that is there but cannot be read is still "not found", and a
// second line says what is wrong with it.
TEST(ExitStatus, AnUnreadableInputIsSaidToBeSo) {
    ScratchDir dir;
    WriteFile(dir / "locked.txt", "no reading");
    const auto r = RunWithFaults(VlumoFaultyPath(), {"locked.txt"}, dir.path(), "open_input:1:EACCES");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vlumo: locked.txt: permission denied\n");
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"locked.txt"});
}

// A reader that goes away ends the run by SIGPIPE, with nothing said and
// nothing left behind: a pipe of data carries no progress line to end.
TEST(ExitStatus, DyingOfABrokenPipeLeavesNothing) {
    ScratchDir dir;
    WriteFile(dir / "big.txt", std::string(8'000'000, 'a') + std::string(8'000'000, 'b'));
    ASSERT_EQ(RunProgram(VlumoPath(), {"big.txt"}, dir.path()).exitStatus, 0);
    for (const auto& [program, arg] : {std::pair{VlumoPath(), "big.txt"}, std::pair{UnvlumoPath(), "big"}}) {
        SCOPED_TRACE(program);
        const auto r = RunProgram(
            "/bin/bash",
            {"-c",
             "env --default-signal=PIPE \"$0\" --stdout \"$1\" | head -c 1 >/dev/null; echo \"${PIPESTATUS[0]}\" >&2",
             program, arg},
            dir.path());
        // 128 + 13: the run ended by SIGPIPE (which the test itself ignores,
        // and so would hand down ignored).
        EXPECT_EQ(r.err, "141\n");
        ExpectNoTemporaryFiles(dir.path());
    }
}
