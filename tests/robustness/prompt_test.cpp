// The key prompt after a fatal error, met on a real pseudo-terminal: it is
// asked only of a person at the terminal's foreground, and the terminal gets
// its line mode back however the prompt ends.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/robustness/robustness_support.h"
#include "tests/support/in_memory.h"

using namespace testing_support;
using namespace robustness;

namespace {

// A run that ends in the fatal-error report: the restored file's name is a
// directory, which is never replaced.
void PrepareFatalRun(const ScratchDir& dir) {
    WriteFile(dir / "c.vlz", reference::EncodeInMemory("content", "OUT.TXT"));
    fs::create_directory(dir / "out.txt");
}

}  // namespace

// "unvlumo c &" in a shell: a background job must not touch the terminal's
// modes, which would stop it (SIGTTOU) until someone brought it back.
TEST(KeyPrompt, ABackgroundJobReportsAndEndsWithoutWaiting) {
    ScratchDir dir;
    PrepareFatalRun(dir);
    Terminal job(UnvlumoPath(), {"c"}, dir.path(), Terminal::Job::Background);
    const int status = job.WaitAtMost(std::chrono::seconds(10));
    ASSERT_NE(status, -1) << "the job did not end: " << job.error();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    EXPECT_NE(job.error().find("Fatal error"), std::string::npos) << job.error();
    EXPECT_EQ(job.error().find("Press any key"), std::string::npos) << job.error();
    EXPECT_TRUE(job.LineModeIntact());
}

// At the prompt, a key ends the run; Ctrl-C and Ctrl-\ end it by their
// signals. Each way out leaves the terminal with echo and line editing.
TEST(KeyPrompt, EveryWayOutOfThePromptGivesTheTerminalBack) {
    const struct {
        const char* what;
        std::string keys;
        int signal;  // 0: ends with exit status 1
    } cases[] = {
        {"a key", "x", 0},
        {"Ctrl-C", "\x03", SIGINT},
        {"Ctrl-\\", "\x1C", SIGQUIT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        PrepareFatalRun(dir);
        Terminal terminal(UnvlumoPath(), {"c"}, dir.path());
        ASSERT_TRUE(terminal.WaitForError("Press any key", std::chrono::seconds(20))) << terminal.error();
        EXPECT_FALSE(terminal.LineModeIntact()) << "the prompt reads one key, unechoed";
        terminal.Type(c.keys);
        const int status = terminal.WaitAtMost(std::chrono::seconds(10));
        ASSERT_NE(status, -1) << "the prompt did not end";
        if (c.signal == 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "wait status " << status;
        }
        EXPECT_TRUE(terminal.LineModeIntact());
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"c.vlz", "out.txt"}));
    }
}

// Stopped at the prompt and brought back (kill -STOP or -TSTP, then fg),
// the program finds the terminal in the shell's line mode: it takes its own
// modes again, so one key still ends the wait, unechoed.
TEST(KeyPrompt, AStopAndContinueKeepsThePromptToOneKey) {
    ScratchDir dir;
    PrepareFatalRun(dir);
    Terminal terminal(UnvlumoPath(), {"c"}, dir.path());
    ASSERT_TRUE(terminal.WaitForError("Press any key", std::chrono::seconds(20))) << terminal.error();
    // The program leads its own session here, where a TSTP from outside is
    // discarded; STOP stops it the same way.
    ASSERT_EQ(kill(terminal.pid(), SIGSTOP), 0);
    ASSERT_TRUE(WaitUntilStopped(terminal.pid()));
    terminal.SetLineMode();
    ASSERT_EQ(kill(terminal.pid(), SIGCONT), 0);
    bool raw = false;
    for (int i = 0; i < 400 && !raw; ++i) {
        raw = !terminal.LineModeIntact();
        if (!raw) usleep(5000);
    }
    EXPECT_TRUE(raw) << "the prompt runs in line mode after the stop";
    terminal.Type("x");
    const int status = terminal.WaitAtMost(std::chrono::seconds(10));
    ASSERT_NE(status, -1) << "one key no longer ends the prompt";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    EXPECT_TRUE(terminal.LineModeIntact());
}

// A script that keeps the terminal for one of the two but not the other
// ("unvlumo c 2>log" in an interactive loop, "unvlumo c </dev/null") has no
// person to answer: the report is made and the run ends at once.
TEST(KeyPrompt, NoWaitUnlessInputAndErrorAreBothTheTerminal) {
    const struct {
        const char* what;
        const char* command;  // run by sh, with the program as $0
        const char* errorFile;
    } cases[] = {
        {"standard error to a file", "exec \"$0\" c 2>err.txt", "err.txt"},
        {"standard input from /dev/null", "exec \"$0\" c </dev/null", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        PrepareFatalRun(dir);
        Terminal terminal("/bin/sh", {"-c", c.command, UnvlumoPath()}, dir.path());
        const int status = terminal.WaitAtMost(std::chrono::seconds(10));
        ASSERT_NE(status, -1) << "the run waited: " << terminal.error();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
        const std::string error = c.errorFile ? ReadFile(dir / c.errorFile) : terminal.error();
        // No person to answer: the report is the one line of a Unix command.
        EXPECT_NE(error.find("unvlumo: out.txt: is a directory"), std::string::npos) << error;
        EXPECT_EQ(error.find("Press any key"), std::string::npos) << error;
        EXPECT_TRUE(terminal.LineModeIntact());
    }
}
