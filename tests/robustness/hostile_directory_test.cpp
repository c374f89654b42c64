// A directory that someone else controls: its path swapped for a link while
// a run works in it, renamed away under the run, standard streams closed on
// the run, a file whose group the user may not give away. Whatever happens,
// nothing is written outside the directory the run found its file in, no
// temporary file stays, and no stream carries what was meant for another.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/robustness/robustness_support.h"
#include "tests/support/in_memory.h"

using namespace testing_support;
using namespace robustness;

namespace {

constexpr uid_t kOtherUser = 1234;
constexpr gid_t kOtherPrimaryGroup = 100;

// Swaps two names in a tight loop for as long as it lives: one a directory,
// the other a link to somewhere else, so that the directory's path names
// the link half of the time.
class Swapper {
public:
    Swapper(const fs::path& a, const fs::path& b)
        : thread_([this, a, b] {
              while (!stop_) {
                  syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 2 /* RENAME_EXCHANGE */);
                  ++swaps_;
              }
          }) {}
    ~Swapper() {
        stop_ = true;
        thread_.join();
    }
    long swaps() const { return swaps_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> swaps_{0};
    std::thread thread_;
};

// A tree for the swap: `home` holds `dir` (the user's directory, with the
// user's file) and `sw`, a link to `outside`, a directory the user must
// never get a file into. Until the swap stops, "dir" names either.
struct SwapTree {
    ScratchDir home;
    fs::path dir = home / "dir";
    fs::path outside = home / "outside";

    SwapTree() {
        fs::create_directory(dir);
        fs::create_directory(outside);
        WriteFile(outside / "marker", "root's\n");
        fs::create_directory_symlink(outside, home / "sw");
        if (geteuid() == 0) {
            // The user's directory, root's everything else: root works for them.
            EXPECT_EQ(chown(dir.c_str(), kOtherUser, kOtherPrimaryGroup), 0);
            EXPECT_EQ(chmod(home.path().c_str(), 0755), 0);
        }
    }

    // The real directory, under whichever name it has once the swap stopped.
    fs::path RealDirectory() const { return fs::is_symlink(dir) ? home / "sw" : dir; }
};

// Runs the program `runs` times in `home` against a directory being swapped,
// and checks what each left: a clean success in the real directory or a
// clean failure, and never a file outside.
template <typename Check>
void RunDuringSwaps(SwapTree& tree, const std::string& program, const std::vector<std::string>& args, int runs,
                    Check checkSuccess) {
    int succeeded = 0, failed = 0;
    {
        Swapper swapper(tree.dir, tree.home / "sw");
        for (int i = 0; i < runs; ++i) {
            const auto run = RunProgram(program, args, tree.home.path());
            ASSERT_EQ(run.signal, 0) << run.err;
            ASSERT_TRUE(run.exitStatus == 0 || run.exitStatus == 1) << run.exitStatus;
            ++(run.exitStatus == 0 ? succeeded : failed);
        }
        EXPECT_GT(swapper.swaps(), runs);
    }
    EXPECT_EQ(Entries(tree.outside), std::vector<std::string>{"marker"}) << "a file was written outside";
    EXPECT_EQ(ReadFile(tree.outside / "marker"), "root's\n");
    ExpectNoTemporaryFiles(tree.home.path());
    checkSuccess(tree.RealDirectory());
    // Both kinds of outcome were met, or the race was not run at all.
    EXPECT_GT(succeeded, 0);
    std::printf("[swap] %s: %d runs, %d completed in the real directory, %d refused cleanly\n", program.c_str(), runs,
                succeeded, failed);
}

}  // namespace

TEST(HostileDirectory, ASwappedDirectoryNeverSendsTheDecoderOutside) {
    SwapTree tree;
    WriteFile(tree.dir / "gift.vlz", reference::EncodeInMemory("the user's bytes\n", "TARGET.TXT"));
    RunDuringSwaps(tree, UnvlumoPath(), {"dir/gift"}, 150,
                   [](const fs::path& real) { EXPECT_EQ(ReadFile(real / "target.txt"), "the user's bytes\n"); });
}

TEST(HostileDirectory, ASwappedDirectoryNeverSendsTheEncoderOutside) {
    SwapTree tree;
    WriteFile(tree.dir / "notes.txt", "the user's notes\n");
    const std::string expected = reference::EncodeInMemory("the user's notes\n", "NOTES.TXT");
    RunDuringSwaps(tree, VlumoPath(), {"dir/notes.txt"}, 150,
                   [&](const fs::path& real) { EXPECT_EQ(ReadFile(real / "notes.vlz"), expected); });
}

// `mv d d.old; mkdir d` while a run works in d: the run stays with the
// directory it opened. Stopped half way and then ended by a signal, it
// leaves no temporary file in either; let go on, it completes in d.old.
TEST(HostileDirectory, ADirectoryRenamedUnderTheRunKeepsItsFilesTogether) {
    const std::string input = SkewedBytes(1'500'000, 5);
    for (const bool finish : {false, true}) {
        // The hidden-name road too: there the temporary file has a name to leave.
        for (const char* plan : {"write:2:raise=STOP", "open_output:1:EOPNOTSUPP,write:2:raise=STOP"}) {
            SCOPED_TRACE(std::string(plan) + (finish ? ", let go on" : ", ended by SIGTERM"));
            ScratchDir home;
            fs::create_directory(home / "d");
            WriteFile(home / "d" / "x.txt", input);
            setenv("VLUMO_FAULT", plan, 1);
            Background run(VlumoFaultyPath(), {"d/x.txt"}, home.path());
            unsetenv("VLUMO_FAULT");
            ASSERT_TRUE(WaitUntilStopped(run.pid()));
            fs::rename(home / "d", home / "d.old");
            fs::create_directory(home / "d");
            if (!finish) run.Signal(SIGTERM);
            run.Signal(SIGCONT);
            const int status = run.Wait();
            ExpectNoTemporaryFiles(home.path());
            EXPECT_EQ(Entries(home / "d"), std::vector<std::string>{});
            if (finish) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                EXPECT_EQ(ReadFile(home / "d.old" / "x.vlz"), reference::EncodeInMemory(input, "X.TXT"));
            } else {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
                EXPECT_EQ(Entries(home / "d.old"), std::vector<std::string>{"x.txt"});
            }
        }
    }
}

// With standard output and error closed, the first file a run opens would
// take their numbers, and a message would land in it.
TEST(HostileDirectory, ClosedStandardStreamsNeverTakeAFilesPlace) {
    ScratchDir dir;
    WriteFile(dir / "h.txt", "hello\n");
    const auto closed = [&](const std::string& program, const std::string& arg) {
        return RunProgram("/bin/sh", {"-c", "exec \"$0\" \"$1\" <&- >&- 2>&-", program, arg}, dir.path());
    };
    EXPECT_EQ(closed(VlumoPath(), "h.txt").exitStatus, 0);
    const std::string container = ReadFile(dir / "h.vlz");
    EXPECT_EQ(container, reference::EncodeInMemory("hello\n", "H.TXT"));
    // Bytes after the last code: the decoder warns on standard error.
    WriteFile(dir / "h.vlz", container + "PAD");
    fs::remove(dir / "h.txt");
    EXPECT_EQ(closed(UnvlumoPath(), "h").exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "h.txt"), "hello\n");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"h.txt", "h.vlz"}));

    // A stream closed alone, the restored file in a directory of its own,
    // the container from standard input or named: from standard input no
    // directory of the container's is opened first, so the output's
    // directory or the file itself would take the closed number, and the
    // warning would land in the file.
    fs::create_directory(dir / "sub");
    for (const char* script :
         {"exec \"$0\" -o sub/out.txt < h.vlz 2>&-", "exec \"$0\" -o sub/out.txt - < h.vlz >&- 2>&-",
          "exec \"$0\" -o sub/out.txt h 2>&-", "exec \"$0\" -o sub/out.txt h >&-"}) {
        SCOPED_TRACE(script);
        const auto run = RunProgram("/bin/sh", {"-c", script, UnvlumoPath()}, dir.path());
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(ReadFile(dir / "sub" / "out.txt"), "hello\n");
        EXPECT_EQ(Entries(dir / "sub"), std::vector<std::string>{"out.txt"});
        fs::remove(dir / "sub" / "out.txt");
    }
}

// A result appended to its own source would grow the file while it is read.
TEST(HostileDirectory, StandardOutputOntoTheSourceIsRefusedBeforeWriting) {
    ScratchDir dir;
    const std::string text = SkewedBytes(200'000, 8);
    WriteFile(dir / "s.txt", text);
    ASSERT_EQ(RunProgram(VlumoPath(), {"s.txt"}, dir.path()).exitStatus, 0);
    const std::string container = ReadFile(dir / "s.vlz");
    const struct {
        std::string program, arg, file, message;
        const std::string* before;
    } cases[] = {
        {VlumoPath(), "s.txt", "s.txt", "vlumo: s.txt: standard output is this very file; nothing written", &text},
        {UnvlumoPath(), "s", "s.vlz", "unvlumo: s.vlz: standard output is this very container; nothing written",
         &container},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const auto run = RunProgram(
            "/bin/sh", {"-c", "exec \"$0\" --stdout \"$1\" >> \"$2\"", c.program, c.arg, c.file}, dir.path());
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(ReadFile(dir / c.file) == *c.before) << "the source changed";
    }
    // A test writes nothing, and on standard input it prints nothing either,
    // so standard output may be anything, the container itself too: it is
    // tested and stays as it was.
    for (const char* script :
         {"exec \"$0\" -t < s.vlz >> s.vlz", "exec \"$0\" -t - < s.vlz >> s.vlz", "exec \"$1\" -dt < s.vlz >> s.vlz"}) {
        SCOPED_TRACE(script);
        const auto run = RunProgram("/bin/sh", {"-c", script, UnvlumoPath(), VlumoPath()}, dir.path());
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_TRUE(ReadFile(dir / "s.vlz") == container) << "the container changed";
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"s.txt", "s.vlz"}));
    }
}

// The header says how large the file will be: one larger than the room left
// is refused before a byte is written. A test and standard output are not
// limited by the room, and meet the cut payload instead.
TEST(HostileDirectory, ASizePastTheFreeRoomIsRefusedWithBothFigures) {
    ScratchDir dir;
    std::string container = reference::EncodeInMemory("xy", "HUGE.TXT");
    container.resize(284);
    const double size = 9007199254740992.0;  // 2^53, the largest size the format allows
    std::memcpy(container.data() + 20, &size, sizeof size);
    WriteFile(dir / "huge.vlz", container);
    const auto run = RunProgram(UnvlumoPath(), {"huge"}, dir.path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("unvlumo: huge.txt: would take 9007199254740992 bytes, but only "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(" bytes are free where it goes; nothing restored\n"), std::string::npos) << run.err;
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"huge.vlz"});
    const auto test = RunProgram(UnvlumoPath(), {"--test", "huge"}, dir.path());
    EXPECT_EQ(test.exitStatus, 1);
    EXPECT_NE(test.err.find("damaged"), std::string::npos) << test.err;
}

// On Linux a colon is a letter of a name like any other: it never ends the
// container's directory, and in a stored name only a drive prefix goes.
TEST(HostileDirectory, AColonNeverMakesTheDecoderWriteAnotherFile) {
    ScratchDir dir;
    WriteFile(dir / "server.log", "log lines\n");
    ASSERT_EQ(RunProgram(VlumoPath(), {"server.log"}, dir.path()).exitStatus, 0);
    fs::rename(dir / "server.vlz", dir / "backup-10:30.vlz");
    fs::remove(dir / "server.log");
    WriteFile(dir / "backup-10:server.log", "PRECIOUS\n");
    const auto run = RunProgram(UnvlumoPath(), {"backup-10:30.vlz"}, dir.path());
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("decoding backup-10:30.vlz > server.log..."), std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(dir / "server.log"), "log lines\n");
    EXPECT_EQ(ReadFile(dir / "backup-10:server.log"), "PRECIOUS\n");

    // Stored names with colons: a drive prefix goes, any other colon stays.
    const struct {
        const char* stored;
        const char* restored;
    } names[] = {{"DPKG::VENDOR", "dpkg::vendor"}, {"XY:Z.TXT", "xy:z.txt"}, {"A:NAME.TXT", "name.txt"}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.stored);
        ScratchDir d;
        WriteFile(d / "c.vlz", reference::EncodeInMemory("content\n", n.stored));
        const auto r = RunProgram(UnvlumoPath(), {"c"}, d.path());
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(ReadFile(d / n.restored), "content\n");
    }
    // A real name with colons comes back whole, under the trailer's name;
    // without the trailer (-n), under the field's, as the encoder says.
    ScratchDir d;
    const std::string name = "Dpkg::Vendor::Devuan.3perl.gz";
    WriteFile(d / name, "pod\n");
    auto encoded = RunProgram(VlumoPath(), {name}, d.path());
    EXPECT_EQ(encoded.exitStatus, 0) << encoded.err;
    fs::remove(d / name);
    EXPECT_EQ(RunProgram(UnvlumoPath(), {"dpkg::vendor::devuan"}, d.path()).exitStatus, 0);
    EXPECT_EQ(ReadFile(d / name), "pod\n");
    encoded = RunProgram(VlumoPath(), {"-n", name}, d.path());
    EXPECT_EQ(encoded.exitStatus, 0) << encoded.err;
    EXPECT_NE(encoded.err.find("unvlumo restores it as dpkg::vendor"), std::string::npos) << encoded.err;
    fs::remove(d / name);
    EXPECT_EQ(RunProgram(UnvlumoPath(), {"dpkg::vendor::devuan"}, d.path()).exitStatus, 0);
    EXPECT_EQ(ReadFile(d / "dpkg::vendor"), "pod\n");
}
