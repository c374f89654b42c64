// Modes and times: a private input gives a private container and a private
// restored file, as with gzip; set-id and sticky bits never travel, an old
// file's mode never passes to the new content, and a temporary file is never
// readable by others while it is written.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/robustness/robustness_support.h"
#include "tests/support/in_memory.h"

using namespace testing_support;
using namespace robustness;

namespace {

const std::string kContent = "a private file\n";

// The modification time, to the nanosecond.
timespec ModifiedOf(const fs::path& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtim;
}

void SetModified(const fs::path& path, timespec when) {
    const timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

bool SameTime(timespec a, timespec b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The umask a user typically has; the modes below must not depend on it.
class Umask {
public:
    explicit Umask(mode_t mask) : saved_(umask(mask)) {}
    ~Umask() { umask(saved_); }

private:
    mode_t saved_;
};

}  // namespace

TEST(PrivateFiles, ModesAndTimesTravelFromInputToContainerToRestoredFile) {
    struct Case {
        unsigned input;
        unsigned carried;  // what the container and the restored file get
    };
    const std::vector<Case> cases = {
        {0600, 0600}, {0640, 0640},  {0644, 0644},  {0755, 0755},  {0400, 0400},
        {0604, 0604}, {04755, 0755}, {02750, 0750}, {01777, 0777}, {06711, 0711},  // set-id and sticky bits stay behind
    };
    const timespec when{981173045, 123456789};  // 2001-02-03, to the nanosecond
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
        const Umask umask(mask);
        for (const auto& c : cases) {
            SCOPED_TRACE("mode " + std::to_string(c.input) + " (octal " +
                         [&] {
                             char text[8];
                             std::snprintf(text, sizeof text, "%o", c.input);
                             return std::string(text);
                         }() +
                         "), umask " + std::to_string(mask));
            ScratchDir dir;
            WriteFile(dir / "secret.txt", kContent);
            ASSERT_EQ(chmod((dir / "secret.txt").c_str(), c.input), 0);
            SetModified(dir / "secret.txt", when);
            ASSERT_EQ(RunProgram(VlumoPath(), {"secret.txt"}, dir.path()).exitStatus, 0);
            EXPECT_EQ(ModeOf(dir / "secret.vlz"), c.carried);
            EXPECT_TRUE(SameTime(ModifiedOf(dir / "secret.vlz"), when));

            fs::remove(dir / "secret.txt");
            // The restored file follows the container, whatever it holds now.
            const timespec later{1234567890, 987654321};
            SetModified(dir / "secret.vlz", later);
            ASSERT_EQ(RunProgram(UnvlumoPath(), {"secret"}, dir.path()).exitStatus, 0);
            EXPECT_EQ(ReadFile(dir / "secret.txt"), kContent);
            EXPECT_EQ(ModeOf(dir / "secret.txt"), c.carried);
            EXPECT_TRUE(SameTime(ModifiedOf(dir / "secret.txt"), later));
        }
    }
}

// A file made from a pipe has no source whose mode it could take: it is new,
// and gets what the umask leaves of 0666, as any new file does.
TEST(PrivateFiles, AFileMadeFromAPipeGetsWhatTheUmaskAllows) {
    const std::string container = reference::EncodeInMemory(kContent, "S.TXT");
    for (const auto& [mask, mode] : {std::pair{mode_t{077}, 0600u}, std::pair{mode_t{027}, 0640u},
                                     std::pair{mode_t{022}, 0644u}, std::pair{mode_t{0}, 0666u}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        const Umask umask(mask);
        ScratchDir dir;
        const auto encoded = RunProgram(VlumoPath(), {"--name=s.txt", "-o", "s.vlz"}, dir.path(), kContent);
        ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
        EXPECT_TRUE(ReadFile(dir / "s.vlz") == container);
        EXPECT_EQ(ModeOf(dir / "s.vlz"), mode);
        const auto restored = RunProgram(UnvlumoPath(), {"-o", "s.txt"}, dir.path(), container);
        ASSERT_EQ(restored.exitStatus, 0) << restored.err;
        EXPECT_EQ(ReadFile(dir / "s.txt"), kContent);
        EXPECT_EQ(ModeOf(dir / "s.txt"), mode);
    }
}

// The old file's mode is the old file's: replacing a set-user-id program or a
// world-writable file gives the new content the mode of its own source.
TEST(PrivateFiles, AReplacedFileKeepsNoneOfItsOldMode) {
    for (const unsigned old : {04755u, 02755u, 0666u, 0777u}) {
        SCOPED_TRACE(std::to_string(old));
        ScratchDir dir;
        WriteFile(dir / "tool.txt", kContent);
        ASSERT_EQ(chmod((dir / "tool.txt").c_str(), 0600), 0);
        WriteFile(dir / "tool.vlz", reference::EncodeInMemory("an old container", "TOOL.TXT"));
        ASSERT_EQ(chmod((dir / "tool.vlz").c_str(), old), 0);
        ASSERT_EQ(RunProgram(VlumoPath(), {"tool.txt"}, dir.path()).exitStatus, 0);
        EXPECT_EQ(ModeOf(dir / "tool.vlz"), 0600u);

        // Forced: a file that holds the restored bytes already is left as
        // it is, mode and all, unless the run replaces it.
        ASSERT_EQ(chmod((dir / "tool.txt").c_str(), old), 0);
        ASSERT_EQ(RunProgram(UnvlumoPath(), {"-f", "tool"}, dir.path()).exitStatus, 0);
        EXPECT_EQ(ReadFile(dir / "tool.txt"), kContent);
        EXPECT_EQ(ModeOf(dir / "tool.txt"), 0600u);
    }
}

// Stopped half way, the file being written is its owner's alone, even under
// an open umask; killed then, it leaves nothing where the file system can
// make it unnamed, and at most one private temporary file elsewhere.
TEST(PrivateFiles, ATemporaryFileIsPrivateWhileItIsWritten) {
    const Umask umask(0);
    const std::string input = SkewedBytes(1'500'000, 17);
    ScratchDir source;
    WriteFile(source / "big.txt", input);
    ASSERT_EQ(RunProgram(VlumoPath(), {"big.txt"}, source.path()).exitStatus, 0);
    const std::string container = ReadFile(source / "big.vlz");

    const struct {
        std::string path;
        std::vector<std::string> args;
        std::string inputName;
        const std::string* input;
    } roads[] = {{VlumoFaultyPath(), {"big.txt"}, "big.txt", &input},
                 {UnvlumoFaultyPath(), {"big"}, "big.vlz", &container}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.path);
        ScratchDir dir;
        WriteFile(dir / road.inputName, *road.input);
        ASSERT_EQ(chmod((dir / road.inputName).c_str(), 0666), 0);
        setenv("VLUMO_FAULT", "write:2:raise=STOP", 1);
        Background run(road.path, road.args, dir.path());
        unsetenv("VLUMO_FAULT");
        // Stopped at its second write: the output is open among its descriptors.
        ASSERT_TRUE(WaitUntilStopped(run.pid()));
        std::vector<unsigned> modes;
        const fs::path fds = "/proc/" + std::to_string(run.pid()) + "/fd";
        for (const auto& e : fs::directory_iterator(fds)) {
            std::error_code error;
            const std::string target = fs::read_symlink(e.path(), error).string();
            if (target.rfind(dir.path().string() + "/", 0) == 0 && target.find(road.inputName) == std::string::npos)
                modes.push_back(ModeOf(e.path()));
        }
        ASSERT_EQ(modes, std::vector<unsigned>{0600u});
        run.Signal(SIGKILL);
        const int status = run.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        const auto temporaries = TemporaryFiles(dir.path());
        ASSERT_LE(temporaries.size(), 1u);
        for (const auto& name : temporaries) EXPECT_EQ(ModeOf(dir / name), 0600u);
    }
}

// Whether an old file may be replaced is the user's right to write it, not
// only its mode bits: a file another user owns, writable by that user alone,
// in a directory this user may write, is refused as read-only. For the
// encoder it is the input's own older container, which it would otherwise
// bring up to date.
TEST(PrivateFiles, AnOldFileTheUserMayNotWriteIsNotReplaced) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make files owned by another user";
    constexpr uid_t kNobody = 65534;
    for (const char* program : {"vlumo", "unvlumo"}) {
        SCOPED_TRACE(program);
        ScratchDir dir;
        const bool encoding = std::string(program) == "vlumo";
        WriteFile(dir / "data.txt", kContent);
        if (!encoding) {
            ASSERT_EQ(RunProgram(VlumoPath(), {"data.txt"}, dir.path()).exitStatus, 0);
        }
        const fs::path target = dir / (encoding ? "data.vlz" : "data.txt");
        const std::string old = encoding ? reference::EncodeInMemory("an older private file\n", "DATA.TXT")
                                         : std::string("root's old file\n");
        WriteFile(target, old);
        ASSERT_EQ(chmod(target.c_str(), 0644), 0);
        // This user may read the input and write the directory, not the old file.
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        ASSERT_EQ(chmod((dir / (encoding ? "data.txt" : "data.vlz")).c_str(), 0644), 0);

        // The other user runs a copy of the program from a folder anyone may
        // enter: the build tree may lie where only this user can reach it.
        ScratchDir bin;
        ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
        const fs::path copy = bin / program;
        fs::copy_file(encoding ? VlumoPath() : UnvlumoPath(), copy);
        ASSERT_EQ(chmod(copy.c_str(), 0755), 0);

        // Its standard error goes to a file made here for it to write.
        const fs::path errFile = bin / "err";
        WriteFile(errFile, "");
        ASSERT_EQ(chmod(errFile.c_str(), 0666), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int err = open(errFile.c_str(), O_WRONLY);
            if (err < 0 || dup2(err, STDERR_FILENO) < 0) _exit(125);
            if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
            ExecIn(dir.path(), copy.string(), {encoding ? "data.txt" : "data"});
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
        EXPECT_EQ(ReadFile(errFile), encoding ? "vlumo: data.vlz: permission denied\n"
                                              : "unvlumo: data.vlz: data.txt exists and holds other bytes, and is kept "
                                                "(-f replaces it)\n");
        EXPECT_TRUE(ReadFile(target) == old);
        EXPECT_EQ(TemporaryFiles(dir.path()), std::vector<std::string>{});
    }
}

// The group travels with the file where the user may give it (a group of
// theirs), and root keeps the owner as well. Where the group cannot be
// kept, the new file is its owner's alone: members of the user's own group
// never gain what the source's group had.
TEST(PrivateFiles, TheGroupIsKeptOrNobodyElseGainsAccess) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as users of chosen groups";
    constexpr uid_t kUser = 1234;
    constexpr gid_t kPrimary = 100;
    constexpr gid_t kSecret = 2000;
    ScratchDir bin;
    ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
    for (const char* program : {"vlumo", "unvlumo"}) {
        const fs::path copy = bin / program;
        fs::copy_file(std::string(program) == "vlumo" ? VlumoPath() : UnvlumoPath(), copy);
        ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    }
    const struct {
        const char* who;
        uid_t uid;
        std::vector<gid_t> groups;  // the first is the primary group
        uid_t owner;                // what the new files get
        gid_t group;
        unsigned mode;
    } cases[] = {
        {"a member of the file's group", kUser, {kPrimary, kSecret}, kUser, kSecret, 0640},
        {"no member of the file's group", kUser, {kPrimary}, kUser, kPrimary, 0600},
        {"root", 0, {0}, kUser, kSecret, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        ScratchDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        WriteFile(dir / "secret.txt", kContent);
        ASSERT_EQ(chown((dir / "secret.txt").c_str(), kUser, kSecret), 0);
        ASSERT_EQ(chmod((dir / "secret.txt").c_str(), 0640), 0);
        const auto run = [&](const char* program, const char* arg) {
            const pid_t pid = fork();
            if (pid == 0) {
                if (setgroups(c.groups.size(), c.groups.data()) != 0 || setgid(c.groups.front()) != 0 ||
                    setuid(c.uid) != 0)
                    _exit(126);
                ExecIn(dir.path(), (bin / program).string(), {arg});
            }
            int status = 0;
            waitpid(pid, &status, 0);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        };
        const auto expectOwnership = [&](const fs::path& path) {
            struct stat st {};
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, c.owner) << path;
            EXPECT_EQ(st.st_gid, c.group) << path;
            EXPECT_EQ(st.st_mode & 07777, c.mode) << path;
        };
        ASSERT_EQ(run("vlumo", "secret.txt"), 0);
        expectOwnership(dir / "secret.vlz");
        fs::remove(dir / "secret.txt");
        ASSERT_EQ(run("unvlumo", "secret"), 0);
        expectOwnership(dir / "secret.txt");
        EXPECT_EQ(ReadFile(dir / "secret.txt"), kContent);
    }
}

// A part of a tree this user may not look into is said to be, and fails the
// run; the rest of the tree is done all the same. (Root may look into any:
// the run is another user's.)
TEST(PrivateFiles, APartOfATreeThatCannotBeReadIsSaidAndFailsTheRun) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as a user some directory is closed to";
    ScratchDir dir;
    fs::create_directories(dir / "tree" / "closed");
    WriteFile(dir / "tree" / "open.txt", "anyone's\n");
    WriteFile(dir / "tree" / "closed" / "secret.txt", "root's\n");
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir / "tree").c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir / "tree" / "open.txt").c_str(), 0644), 0);
    ASSERT_EQ(chmod((dir / "tree" / "closed").c_str(), 0700), 0);
    ScratchDir bin;
    ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
    fs::copy_file(VlumoPath(), bin / "vlumo");
    ASSERT_EQ(chmod((bin / "vlumo").c_str(), 0755), 0);
    const auto r = RunProgram(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", (bin / "vlumo").string(), "-r", "tree"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.err, "vlumo: tree/closed: permission denied\n");
    EXPECT_TRUE(fs::exists(dir / "tree" / "open.vlz"));
    EXPECT_FALSE(fs::exists(dir / "tree" / "closed" / "secret.vlz"));
}
