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

#include <cstdio>
#include <string>
#include <vector>

#include "host/thread_setting.h"
#include "tests/robustness/robustness_support.h"

using namespace testing_support;
using namespace robustness;

namespace {

// The entries of /proc/<pid>/task: one per thread of the process.
int ThreadsOf(pid_t pid) {
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!dir) return -1;
    int threads = 0;
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++threads;
    closedir(dir);
    return threads;
}

// Runs `program` until its read number `read` (counted over all its
// threads), counts its threads there, lets it go on and waits for its end;
// gives the count, or -1 when it did not stop there and finish with status 0.
int ThreadsAtRead(const std::string& program, const std::string& arg, const fs::path& cwd, int read) {
    setenv("VLUMO_FAULT", ("read:" + std::to_string(read) + ":raise=" + std::to_string(SIGSTOP)).c_str(), 1);
    const pid_t pid = fork();
    if (pid == 0) {
        const int quiet = open("/dev/null", O_RDWR);
        for (const int fd : {0, 1, 2}) dup2(quiet, fd);
        ExecIn(cwd, program, {arg});
    }
    unsetenv("VLUMO_FAULT");
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, WUNTRACED) != pid) return -1;
    if (!WIFSTOPPED(status)) {
        ADD_FAILURE() << program << " did not stop at read " << read << " (wait status " << status << ")";
        return -1;
    }
    const int threads = ThreadsOf(pid);
    kill(pid, SIGCONT);
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << program << " did not finish after it went on (wait status " << status << ")";
        return -1;
    }
    return threads;
}

}  // namespace

// Just under the threshold one thread does all; just over it, helpers read
// beside it. Nearly incompressible bytes, so that the container's payload is
// as long as the file and the decoder crosses the threshold with it.
TEST(ThreadsInUse, AFileJustOverTheThresholdRunsOnHelperThreads) {
    const ThreadSetting threads("4");
    struct Count {
        int under = 0;
        int over = 0;
    };
    Count encoder, decoder;
    for (const bool over : {false, true}) {
        SCOPED_TRACE(over ? "just over the threshold" : "just under the threshold");
        const std::size_t size = over ? host::kThreadedFrom + 1 : host::kThreadedFrom - 1;
        const std::string input = EvenBytes(size, 12);
        ScratchDir dir;
        WriteFile(dir / "big.bin", input);
        // The encoder's second read: its survey is under way.
        (over ? encoder.over : encoder.under) = ThreadsAtRead(VlumoFaultyPath(), "big.bin", dir.path(), 2);
        const std::string container = ReadFile(dir / "big.vlz");
        ASSERT_EQ(container.size() - 284 >= host::kThreadedFrom, over) << "the payload is as long as the file";
        fs::remove(dir / "big.bin");
        // The decoder's fourth read: the two before the output is opened are
        // its header and table, the next ones its payload.
        (over ? decoder.over : decoder.under) = ThreadsAtRead(UnvlumoFaultyPath(), "big", dir.path(), 4);
        EXPECT_TRUE(ReadFile(dir / "big.bin") == input) << "restored byte for byte";
    }
    // A sanitizer may keep a thread of its own; the helpers come on top.
    for (const auto& [name, count] : {std::pair{"vlumo", encoder}, std::pair{"unvlumo", decoder}}) {
        std::printf("[threads] %-7s VLUMO_THREADS=4: %d thread(s) just under the threshold, %d just over\n", name,
                    count.under, count.over);
        EXPECT_GT(count.under, 0) << name;
        EXPECT_GT(count.over, count.under) << name << ": no helper thread just over the threshold";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        EXPECT_EQ(count.under, 1) << name << ": helper threads below the threshold";
#endif
    }
}
