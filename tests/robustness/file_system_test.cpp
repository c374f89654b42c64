// Real limits of a real file system, met by the programs proper: a read-only
// old file, a full file system and a read-only directory. The last two mount a
// small tmpfs, which needs root; where mounting is refused they are skipped.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/robustness/robustness_support.h"
#include "tests/support/in_memory.h"

using namespace testing_support;
using namespace robustness;

namespace {

const std::string kOld = "an old file that must survive\n";

Road Encoding() { return {"vlumo", VlumoPath(), {"data.txt"}, "data.txt", "data.vlz"}; }
Road Decoding() { return {"unvlumo", UnvlumoPath(), {"data"}, "data.vlz", "data.txt"}; }

// The input of each road for `original`: the original itself, or its container.
std::string InputFor(const Road& road, const std::string& original) {
    if (road.inputName == "data.txt") return original;
    ScratchDir dir;
    WriteFile(dir / "data.txt", original);
    EXPECT_EQ(RunProgram(VlumoPath(), {"data.txt"}, dir.path()).exitStatus, 0);
    return ReadFile(dir / "data.vlz");
}

// The old target a run would replace: the old container of the same file,
// or an old restored file.
std::string OldTarget(const Road& road) {
    return road.targetName == "data.vlz" ? reference::EncodeInMemory(kOld, "DATA.TXT") : kOld;
}

// What every refused run must leave: the same entries, the same bytes.
void ExpectUntouched(const fs::path& dir, const Road& road, const std::string& input) {
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"data.txt", "data.vlz"}));
    EXPECT_TRUE(ReadFile(dir / road.inputName) == input) << "the input changed";
    EXPECT_TRUE(ReadFile(dir / road.targetName) == OldTarget(road)) << "the old file changed";
}

std::uint64_t FreeBytes(const fs::path& dir) {
    struct statvfs st {};
    statvfs(dir.c_str(), &st);
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace

// Without -f: the encoder's own old container, read-only, is not replaced;
// the decoder keeps a file of other bytes, read-only or not. With -f both
// replace it, as gzip does.
TEST(FileSystem, AReadOnlyOldFileIsReplacedOnlyWhenForced) {
    for (const Road& road : {Encoding(), Decoding()}) {
        SCOPED_TRACE(road.program);
        ScratchDir dir;
        const std::string input = InputFor(road, SkewedBytes(50'000, 3));
        WriteFile(dir / road.inputName, input);
        WriteFile(dir / road.targetName, OldTarget(road));
        fs::permissions(dir / road.targetName, fs::perms(0444));
        auto run = RunProgram(road.path, road.args, dir.path());
        EXPECT_EQ(run.exitStatus, 1);
        // Refused before anything is encoded, in one line that names the input
        // and -f; root too is held to the mode.
        EXPECT_EQ(run.err, road.program == std::string("vlumo")
                               ? "vlumo: data.txt: data.vlz is read-only, and is kept (-f replaces it)\n"
                               : "unvlumo: data.vlz: data.txt exists and holds other bytes, and is kept (-f replaces "
                                 "it)\n");
        ExpectUntouched(dir.path(), road, input);
        EXPECT_EQ(ModeOf(dir / road.targetName), 0444u);

        std::vector<std::string> forced = road.args;
        forced.insert(forced.begin(), "-f");
        run = RunProgram(road.path, forced, dir.path());
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_NE(ReadFile(dir / road.targetName), OldTarget(road));
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"data.txt", "data.vlz"}));
    }
}

// The new file does not fit beside the input. The encoder learns it when a
// write fails part way: the partial temporary file goes, and the space it
// took is free again. The decoder knows the size from the header, and
// refuses before it writes a byte, with both figures.
TEST(FileSystem, AFullFileSystemEndsInTheDiskFullReport) {
    for (const Road& road : {Encoding(), Decoding()}) {
        SCOPED_TRACE(road.program);
        ScratchDir dir;
        ScratchMount disk(dir / "disk", 1 << 20);
        if (!disk.mounted())
            GTEST_SKIP() << "cannot mount a 1 MiB tmpfs here (" << disk.why()
                         << "); the full-disk check needs root with the right to mount";
        // Nearly incompressible: the new file is as large as the input, and
        // both do not fit into 1 MiB.
        const std::string input = InputFor(road, EvenBytes(640'000, 9));
        WriteFile(disk.path() / road.inputName, input);
        WriteFile(disk.path() / road.targetName, OldTarget(road));
        const std::uint64_t freeBefore = FreeBytes(disk.path());
        ASSERT_LT(freeBefore, input.size());

        const auto run = RunProgram(road.path, road.args, disk.path());
        EXPECT_EQ(run.exitStatus, 1);
        if (std::string(road.program) == "vlumo") {
            EXPECT_NE(run.err.find(": disk full"), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, "unvlumo: data.txt: would take 640000 bytes, but only " + std::to_string(freeBefore) +
                                   " bytes are free where it goes; nothing restored\n");
        }
        ExpectUntouched(disk.path(), road, input);
        EXPECT_EQ(FreeBytes(disk.path()), freeBefore);
    }
}

TEST(FileSystem, AReadOnlyDirectoryGetsNoFile) {
    for (const Road& road : {Encoding(), Decoding()}) {
        SCOPED_TRACE(road.program);
        ScratchDir dir;
        const std::string input = InputFor(road, SkewedBytes(50'000, 4));
        fs::path where;
        std::unique_ptr<ScratchMount> disk;
        if (geteuid() == 0) {
            // Root writes through permission bits: only a read-only mount stops it.
            disk = std::make_unique<ScratchMount>(dir / "disk", 4 << 20);
            if (!disk->mounted())
                GTEST_SKIP() << "running as root, and cannot mount a tmpfs here (" << disk->why()
                             << "); a read-only directory cannot be made without one";
            where = disk->path();
        } else {
            where = dir / "ro";
            fs::create_directory(where);
        }
        WriteFile(where / road.inputName, input);
        WriteFile(where / road.targetName, OldTarget(road));
        if (disk) {
            ASSERT_TRUE(disk->MakeReadOnly()) << disk->why();
        } else {
            fs::permissions(where, fs::perms(0555));
        }

        const auto run = RunProgram(road.path, road.args, where);
        if (!disk) fs::permissions(where, fs::perms::owner_all, fs::perm_options::add);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.err.find(": permission denied"), std::string::npos) << run.err;
        ExpectUntouched(where, road, input);
    }
}

// A file-size limit (ulimit -f): the write fails, the report gives that
// reason (not a full disk), and nothing is left behind.
TEST(FileSystem, AFileSizeLimitEndsInItsOwnReport) {
    for (const Road& road : {Encoding(), Decoding()}) {
        SCOPED_TRACE(road.program);
        ScratchDir dir;
        const std::string input = InputFor(road, EvenBytes(300'000, 10));
        WriteFile(dir / road.inputName, input);
        WriteFile(dir / road.targetName, OldTarget(road));
        std::string err;
        const int status = RunConstrained(road.path, road.args, dir.path(), {.fileSizeLimit = 64 << 10}, &err);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
        EXPECT_NE(err.find(": file too large"), std::string::npos) << err;
        ExpectUntouched(dir.path(), road, input);
    }
}

// The fatal-error report written into a pipe nobody reads any more (as with
// 2>&1 into a command that has ended) raises SIGPIPE: the run ends by it,
// and the temporary file, still there when the report is made, goes too.
TEST(FileSystem, AReportIntoAClosedPipeLeavesNoTemporaryFile) {
    for (const Road& road : {Encoding(), Decoding()}) {
        SCOPED_TRACE(road.program);
        ScratchDir dir;
        const std::string input = InputFor(road, EvenBytes(300'000, 11));
        WriteFile(dir / road.inputName, input);
        WriteFile(dir / road.targetName, OldTarget(road));
        const int status =
            RunConstrained(road.path, road.args, dir.path(), {.fileSizeLimit = 64 << 10, .errorClosed = true});
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "wait status " << status;
        ExpectUntouched(dir.path(), road, input);
    }
}
