#pragma once
// Runs a built program the way a user would: in a directory of the test's
// choosing, with given arguments and standard input, and captures what it
// prints and how it ends.

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
    int exitStatus = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& cwd, const std::string& stdinData = "");

// In a child process after fork: changes to `cwd` and runs `program` with
// `args`; never returns (exit status 127 when the program cannot be run).
[[noreturn]] void ExecIn(const std::filesystem::path& cwd, const std::string& program,
                         const std::vector<std::string>& args);

// Paths of the built programs (set by the build).
std::string VlumoPath();
std::string UnvlumoPath();

// Runs `script` in bash with both programs found by their names, as a
// script calls them.
ProgramResult InShell(const std::string& script, const std::filesystem::path& cwd, const std::string& input = "");

// The lines of `text`, without their line ends.
std::vector<std::string> TextLines(const std::string& text);

// The option spellings a program's --help lists: "  -o, --output=FILE  ..."
// gives -o and --output.
std::vector<std::string> OptionsInHelp(const std::string& program);

// A fresh directory under the system's temporary directory, removed when the
// object goes away.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);

// The names in a directory, sorted.
std::vector<std::string> Entries(const std::filesystem::path& dir);

// Every run, failed or not, must leave no temporary file behind: checks the
// whole tree below `dir` (a gtest expectation per stray file).
void ExpectNoTemporaryFiles(const std::filesystem::path& dir);

// The CP437 lines of a console text that arrived as UTF-8.
std::vector<std::string> Cp437Lines(const std::string& utf8);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace testing_support
