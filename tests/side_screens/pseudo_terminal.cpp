/*
 * Runs a program on a pseudo-terminal of its own, so that a test can type at it and read what it
 * draws. The constructor opens both ends, starts the child on the slave end and, if asked, feeds
 * its standard input through a pipe. After that, keys go in and output comes out through the
 * master end, with Drain collecting the output in output_. WaitForEnd reaps the child and sets
 * ended_, which tells the destructor whether there is still a process to kill.
 */
#include "tests/side_screens/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "tests/support/run_program.h"

namespace testing_support {

PseudoTerminalRun::PseudoTerminalRun(const std::string& program, const std::vector<std::string>& args,
                                     const std::filesystem::path& cwd, const Options& options) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("posix_openpt");
    const char* name = ptsname(master_);
    if (!name) throw std::runtime_error("ptsname");
    // Copied because ptsname may return a static buffer that a later call overwrites.
    const std::string slaveName = name;
    // Held open for the whole run: UnreadInput asks this end for its waiting bytes. O_NOCTTY keeps
    // it from becoming the test's own controlling terminal.
    slave_ = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) throw std::runtime_error("open " + slaveName);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(options.columns);
    size.ws_row = static_cast<unsigned short>(options.rows);
    // Set before the fork, so the program finds the right size from its first query.
    ioctl(master_, TIOCSWINSZ, &size);

    int in[2] = {-1, -1};
    if (!options.inputFromTerminal && pipe(in) != 0) throw std::runtime_error("pipe");
    // If the program exits without reading its input, the write below then fails with an error
    // instead of ending the test process.
    signal(SIGPIPE, SIG_IGN);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        // A session of its own with this terminal as its controlling one, as
        // a shell would start it.
        setsid();
        const int terminal = open(slaveName.c_str(), O_RDWR);
        // _exit skips the exit handlers and buffered output that the child inherited from the
        // test.
        if (terminal < 0) _exit(127);
        ioctl(terminal, TIOCSCTTY, 0);
        dup2(options.inputFromTerminal ? terminal : in[0], 0);
        dup2(terminal, 1);
        dup2(terminal, 2);
        // A write end left open in the child would keep its standard input from ever reaching the
        // end. Unused pipe ends are -1, and the test skips them.
        for (const int fd : {terminal, in[0], in[1], master_, slave_})
            if (fd > 2) close(fd);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // Comes after the two removals, so a test can set a display again. putenv keeps the
        // pointer itself, so the strings must last until the exec.
        for (const std::string& entry : options.environment) putenv(const_cast<char*>(entry.c_str()));
        ExecIn(cwd, program, args);
    }
    if (!options.inputFromTerminal) {
        close(in[0]);
        std::size_t fed = 0;
        // A write to a pipe may take only part of the data, so the rest is offered again from
        // where it stopped.
        while (fed < options.input.size()) {
            const ssize_t n = write(in[1], options.input.data() + fed, options.input.size() - fed);
            if (n <= 0) break;
            fed += static_cast<std::size_t>(n);
        }
        // Closing the last write end is what the program sees as end of input.
        close(in[1]);
    }
}

PseudoTerminalRun::~PseudoTerminalRun() {
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

void PseudoTerminalRun::Type(const std::string& keys) {
    [[maybe_unused]] const ssize_t n = write(master_, keys.data(), keys.size());
}

// The timeout applies only to the first wait. Drain(50) gives output up to 50 ms to begin, then
// takes what is there and returns at the first empty poll.
void PseudoTerminalRun::Drain(int timeoutMs) {
    for (;;) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return;
        char buffer[65536];
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got <= 0) return;
        output_.append(buffer, static_cast<std::size_t>(got));
        timeoutMs = 0;
    }
}

const std::string& PseudoTerminalRun::Output() {
    Drain(0);
    return output_;
}

// Gives the exit status, or -1 if a signal ended the program or the limit passed. After a timeout
// the child still runs and can be waited for again; once it has ended, later calls return the
// stored status.
int PseudoTerminalRun::WaitForEnd(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ended_) {
        Drain(10);  // the program may block on a full terminal otherwise
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= end) return -1;
    }
    // Picks up what the program wrote just before it exited.
    Drain(50);
    return status_;
}

int PseudoTerminalRun::UnreadInput() const {
    // In line mode only whole lines count as readable; without it, every byte.
    termios modes{};
    if (tcgetattr(slave_, &modes) != 0) return -1;
    termios raw = modes;
    raw.c_lflag &= static_cast<tcflag_t>(~ICANON);
    // TCSANOW leaves the waiting input in place, where TCSAFLUSH would discard the bytes to be
    // counted. The program shares these settings, so they are put back right after the count, even
    // if it failed.
    tcsetattr(slave_, TCSANOW, &raw);
    int waiting = 0;
    if (ioctl(slave_, FIONREAD, &waiting) != 0) waiting = -1;
    tcsetattr(slave_, TCSANOW, &modes);
    return waiting;
}

}  // namespace testing_support
