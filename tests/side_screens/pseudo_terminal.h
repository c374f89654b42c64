#pragma once
// A program run on a pseudo-terminal of the test's own: standard output (and
// standard error) on the terminal, standard input on the same terminal or on
// a pipe. Without a display, so the programs draw on the terminal.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class PseudoTerminalRun {
public:
    struct Options {
        int columns = 80;
        int rows = 30;
        // Standard input: the terminal itself, or a pipe given `input` and then closed.
        bool inputFromTerminal = false;
        std::string input;
        // Extra environment, NAME=VALUE (DISPLAY=:5 lets a window open).
        std::vector<std::string> environment;
    };

    PseudoTerminalRun(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, const Options& options);
    ~PseudoTerminalRun();
    PseudoTerminalRun(const PseudoTerminalRun&) = delete;
    PseudoTerminalRun& operator=(const PseudoTerminalRun&) = delete;

    // Typed at the terminal, as from its keyboard.
    void Type(const std::string& keys);
    // Everything the terminal has been sent so far (reads what is waiting).
    const std::string& Output();
    // The exit status once the program has ended (-1 when it did not in time
    // or ended by a signal); the rest of its output is read.
    int WaitForEnd(std::chrono::milliseconds limit);
    // Bytes typed at the terminal that no one has read (yet).
    int UnreadInput() const;

private:
    void Drain(int timeoutMs);

    int master_ = -1;
    int slave_ = -1;  // kept open, so the terminal outlives the program
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
    std::string output_;
};

}  // namespace testing_support
