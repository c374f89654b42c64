// Whether a run really works on helper threads: the threaded roads give the
// same bytes as the one-thread road, so their end-to-end tests alone would
// pass unchanged if a large file never reached them. Here a test build stops
// itself in the middle of its reads (SIGSTOP, raised by the fault hook), and
// the threads it has then are counted from outside, in /proc; then it goes on
// and must finish as usual.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "host/thread_setting.h"
#include "tests/robustness/robustness_support.h"

using namespace testing_support;
using namespace robustness;

namespace {

// The threads of the process, by their ids: the entries of /proc/<pid>/task.
std::set<int> ThreadsOf(pid_t pid) {
    std::set<int> ids;
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!dir) return ids;
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ids.insert(std::stoi(e->d_name));
    closedir(dir);
    return ids;
}

// Runs `program` with `args`, stops it at each of the reads numbered in
// `reads` (counted over all its threads, in increasing order) and notes its
// threads there, lets it go on and waits for its end; gives the threads at
// each stop, or nothing when it did not stop at each and finish with
// status 0.
std::vector<std::set<int>> ThreadsAtReads(const std::string& program, const std::vector<std::string>& args,
                                          const fs::path& cwd, const std::vector<int>& reads) {
    std::string plan;
    for (const int read : reads) plan += "read:" + std::to_string(read) + ":raise=" + std::to_string(SIGSTOP) + ",";
    setenv("VLUMO_FAULT", plan.c_str(), 1);
    const pid_t pid = fork();
    if (pid == 0) {
        const int quiet = open("/dev/null", O_RDWR);
        for (const int fd : {0, 1, 2}) dup2(quiet, fd);
        ExecIn(cwd, program, args);
    }
    unsetenv("VLUMO_FAULT");
    if (pid < 0) return {};
    std::vector<std::set<int>> seen;
    int status = 0;
    for (const int read : reads) {
        if (waitpid(pid, &status, WUNTRACED) != pid) return {};
        if (!WIFSTOPPED(status)) {
            ADD_FAILURE() << program << " did not stop at read " << read << " (wait status " << status << ")";
            return {};
        }
        seen.push_back(ThreadsOf(pid));
        kill(pid, SIGCONT);
    }
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << program << " did not finish after it went on (wait status " << status << ")";
        return {};
    }
    return seen;
}

// How many threads `program` has at its read number `read`; -1 when it did
// not stop there and finish with status 0.
int ThreadsAtRead(const std::string& program, const std::string& arg, const fs::path& cwd, int read) {
    const auto seen = ThreadsAtReads(program, {arg}, cwd, {read});
    return seen.empty() ? -1 : static_cast<int>(seen[0].size());
}

}  // namespace

// Just under the threshold one thread does all; just over it, helpers read
// beside it, unless VLUMO_THREADS=1 keeps it to one. Nearly incompressible
// bytes, so that the container's payload is as long as the file and the
// decoder crosses the threshold with it.
TEST(ThreadsInUse, AFileJustOverTheThresholdRunsOnHelperThreads) {
    struct Count {
        int under = 0;
        int over = 0;
        int oneThread = 0;  // over, with VLUMO_THREADS=1
    };
    Count encoder, decoder;
    enum class Case { Under, Over, OneThread };
    for (const Case c : {Case::Under, Case::Over, Case::OneThread}) {
        const bool over = c != Case::Under;
        SCOPED_TRACE(c == Case::Under  ? "just under the threshold"
                     : c == Case::Over ? "just over the threshold"
                                       : "just over the threshold, VLUMO_THREADS=1");
        const ThreadSetting threads(c == Case::OneThread ? "1" : "4");
        const auto of = [c](Count& count) -> int& {
            return c == Case::Under ? count.under : c == Case::Over ? count.over : count.oneThread;
        };
        const std::size_t size = over ? host::kThreadedFrom + 1 : host::kThreadedFrom - 1;
        const std::string input = EvenBytes(size, 12);
        ScratchDir dir;
        WriteFile(dir / "big.bin", input);
        // The encoder's second read: its survey is under way.
        of(encoder) = ThreadsAtRead(VlumoFaultyPath(), "big.bin", dir.path(), 2);
        const std::string container = ReadFile(dir / "big.vlz");
        ASSERT_EQ(container.size() - 284 >= host::kThreadedFrom, over) << "the payload is as long as the file";
        fs::remove(dir / "big.bin");
        // The decoder's fourth read: the two before the output is opened are
        // its header and table, the next ones its payload.
        of(decoder) = ThreadsAtRead(UnvlumoFaultyPath(), "big", dir.path(), 4);
        EXPECT_TRUE(ReadFile(dir / "big.bin") == input) << "restored byte for byte";
    }
    // A sanitizer may keep a thread of its own; the helpers come on top.
    for (const auto& [name, count] : {std::pair{"vlumo", encoder}, std::pair{"unvlumo", decoder}}) {
        std::printf(
            "[threads] %-7s VLUMO_THREADS=4: %d thread(s) just under the threshold, %d just over; "
            "VLUMO_THREADS=1: %d just over\n",
            name, count.under, count.over, count.oneThread);
        EXPECT_GT(count.under, 0) << name;
        EXPECT_GT(count.over, count.under) << name << ": no helper thread just over the threshold";
        EXPECT_EQ(count.oneThread, count.under) << name << ": VLUMO_THREADS=1 started a thread";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        EXPECT_EQ(count.under, 1) << name << ": helper threads below the threshold";
#endif
    }
}

// Two large files in one run, stopped in the first file's survey and in the
// second file's packing (for the decoder, in each file's payload): every
// thread there at the first stop is still there at the second. The passes
// and the files, each on its threaded road inside the run of several files,
// are worked by threads kept for the process, not by threads started anew.
TEST(ThreadsInUse, TheSameThreadsWorkEveryPassAndEveryFileOfARun) {
    const ThreadSetting threads("4");
    ScratchDir dir, logs;
    const std::string a = EvenBytes(2 * host::kThreadedFrom, 5);
    const std::string b = EvenBytes(2 * host::kThreadedFrom + 12345, 6);
    WriteFile(dir / "a.bin", a);
    WriteFile(dir / "b.bin", b);
    const struct {
        std::string program;
        std::vector<std::string> args;
    } runs[] = {{VlumoFaultyPath(), {"a.bin", "b.bin"}}, {UnvlumoFaultyPath(), {"a", "b"}}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.program);
        const bool decoding = run.program == UnvlumoFaultyPath();
        // The reads of the whole run, counted in a run of its own; their
        // first fifth lies inside the first file's first pass, their last
        // fifth inside the second file's last.
        const auto reads = [&] {
            if (decoding) {
                fs::remove(dir / "a.bin");
                fs::remove(dir / "b.bin");
            }
            const fs::path log = logs / "calls.log";
            fs::remove(log);
            EXPECT_EQ(RunWithFaults(run.program, run.args, dir.path(), "", log).exitStatus, 0);
            const auto calls = ReadLines(log);
            return static_cast<int>(std::count(calls.begin(), calls.end(), "read"));
        }();
        if (decoding) {
            fs::remove(dir / "a.bin");
            fs::remove(dir / "b.bin");
        }
        const auto seen = ThreadsAtReads(run.program, run.args, dir.path(), {reads / 5, reads * 4 / 5});
        ASSERT_EQ(seen.size(), 2u);
        std::printf("[threads] %s, two files, VLUMO_THREADS=4: %zu thread(s) at read %d of %d, %zu at read %d\n",
                    fs::path(run.program).filename().c_str(), seen[0].size(), reads / 5, reads, seen[1].size(),
                    reads * 4 / 5);
        EXPECT_GE(seen[0].size(), 4u) << "the caller and 3 helpers at least";
        EXPECT_TRUE(std::includes(seen[1].begin(), seen[1].end(), seen[0].begin(), seen[0].end()))
            << "threads of the first file's first pass were gone by the second file's last";
        if (decoding) {
            EXPECT_TRUE(ReadFile(dir / "a.bin") == a) << "restored byte for byte";
            EXPECT_TRUE(ReadFile(dir / "b.bin") == b) << "restored byte for byte";
        }
    }
}
