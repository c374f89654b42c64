/*
 * Starts a program as a child process, feeds its standard input while collecting both outputs, and
 * reports how it ended. The shell and help-text helpers go through that one call, and the
 * directory and file helpers prepare what it works on and inspect what it leaves. A failed pipe or
 * fork throws in the parent, while a program that cannot be started shows only as exit status 127.
 */
#include "tests/support/run_program.h"

#include "host/cp437.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testing_support {

std::string VlumoPath() { return VLUMO_PATH; }
std::string UnvlumoPath() { return UNVLUMO_PATH; }

void ExecIn(const std::filesystem::path& cwd, const std::string& program, const std::vector<std::string>& args) {
    // _exit and not exit: the child is a copy of the test process and must not run its exit
    // handlers or flush its buffered output a second time.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& cwd, const std::string& stdinData) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must drop its copy of in[1] as well, or its own standard input would never
        // reach an end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        ExecIn(cwd, program, args);
    }
    // While the parent held a write end of the outputs, its reads would never see their end and
    // the loop below would not finish.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Feed standard input and drain both outputs together so no pipe fills
    // up: a write takes what the pipe has room for and never waits, or a
    // program whose output is full would wait for this one to read it.
    signal(SIGPIPE, SIG_IGN);
    fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
    std::size_t fed = 0;
    // With nothing to send, the child must see the end of input at once. The -1 also keeps the
    // descriptor out of the poll set.
    if (stdinData.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    ProgramResult result;
    bool outOpen = true, errOpen = true;
    // Runs until both outputs have ended, which is not the same as the child's exit: a process it
    // started that still holds an output keeps the loop going.
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {out[0], POLLIN, 0};
        if (errOpen) fds[n++] = {err[0], POLLIN, 0};
        if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
        if (poll(fds, n, -1) < 0) continue;
        for (int i = 0; i < n; ++i) {
            // Any event counts, not just POLLIN: a closed pipe may report only a hang-up, and the
            // read of 0 bytes that follows is what marks that output as ended.
            if (!fds[i].revents) continue;
            if (fds[i].fd == in[1]) {
                const ssize_t w = write(in[1], stdinData.data() + fed, stdinData.size() - fed);
                if (w < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (w > 0) fed += static_cast<std::size_t>(w);
                // Any other write error, such as EPIPE from a child that stopped reading, ends the
                // feeding quietly; the outputs are still drained.
                if (w < 0 || fed == stdinData.size()) {
                    close(in[1]);
                    in[1] = -1;
                }
                continue;
            }
            char buf[65536];
            const ssize_t r = read(fds[i].fd, buf, sizeof buf);
            std::string& target = fds[i].fd == out[0] ? result.out : result.err;
            if (r > 0) {
                target.append(buf, static_cast<std::size_t>(r));
            } else {
                (fds[i].fd == out[0] ? outOpen : errOpen) = false;
            }
        }
    }
    // Still open when the child closed both outputs before taking all its input.
    if (in[1] >= 0) close(in[1]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vlumo-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // A test may have taken permissions away from the directory, and removal needs them back; this
    // reaches the top directory only. Errors go to ec because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void ExpectNoTemporaryFiles(const std::filesystem::path& dir) {
    // rfind from position 0 can match only at the start, so this is a prefix test on the name.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().rfind(".vlumo-", 0), std::string::npos) << e.path();
}

std::vector<std::string> Cp437Lines(const std::string& utf8) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < utf8.size()) {
        const std::size_t end = utf8.find('\n', at);
        // Without a further newline, end is npos and substr clips the huge count to the rest of
        // the text. A final newline adds no empty line, but "a\n\nb" gives three.
        lines.push_back(host::Utf8ToCp437(utf8.substr(at, end - at)));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

ProgramResult InShell(const std::string& script, const std::filesystem::path& cwd, const std::string& input) {
    // The programs' own directories come first, so they win over installed ones of the same name.
    const std::string path = std::filesystem::path(VlumoPath()).parent_path().string() + ":" +
                             std::filesystem::path(UnvlumoPath()).parent_path().string() + ":/usr/bin:/bin";
    return RunProgram("/usr/bin/env", {"PATH=" + path, "/bin/bash", "-c", script}, cwd, input);
}

std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> OptionsInHelp(const std::string& program) {
    ScratchDir dir;
    std::vector<std::string> options;
    for (const std::string& line : TextLines(RunProgram(program, {"--help"}, dir.path()).out)) {
        const std::size_t at = line.find_first_not_of(' ');
        if (at == std::string::npos || at == 0 || line[at] != '-') continue;
        // The spellings end at the first double blank, or at the line's end if there is none. For
        // "  -o, --output=FILE  text", at is 2 and column is "-o, --output=FILE".
        const std::string column = line.substr(at, line.find("  ", at) - at);
        for (std::size_t start = 0; start < column.size();) {
            const std::size_t comma = std::min(column.find(", ", start), column.size());
            const std::string spelling = column.substr(start, comma - start);
            options.push_back(spelling.substr(0, spelling.find_first_of("= ")));
            // After the last spelling comma equals column.size(), so this steps past the end and
            // stops the loop.
            start = comma + 2;
        }
    }
    return options;
}

}  // namespace testing_support
