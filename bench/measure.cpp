// The benchmark's stopwatch: starts one command with its standard streams
// redirected, waits for it, and prints its wall time and peak resident set.
//
//   measure [-C DIR] [-i IN] [-o OUT] [-r OLD] [-n RUNS] -- PROGRAM ARG...
//       one line per run: "<wall seconds> <peak RSS in KiB> <user seconds>
//       <system seconds>". The command runs in
//       DIR (paths are relative to it) with standard input from IN (default
//       /dev/null) and standard output to OUT (default /dev/null). OUT and
//       OLD are removed before each run, untimed, so that no tool pays for
//       freeing the previous run's output while every tool pays for creating
//       its own. Exit status 1 as soon as a run does not end with status 0.
//   measure --random BYTES SEED
//       BYTES pseudo-random bytes from SEED on standard output, the same on
//       every machine.
//
// Only the C library is used and the program is linked statically: a child's
// peak RSS starts at the RSS of the process that forked it, so the stopwatch
// must itself stay small.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace {

[[noreturn]] void die(const char* what, const char* detail) {
    std::fprintf(stderr, "measure: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    std::exit(2);
}

double now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// splitmix64: tiny, fixed, and good enough to defeat any entropy coder.
int random_bytes(const char* count_text, const char* seed_text) {
    char* end = nullptr;
    unsigned long long left = std::strtoull(count_text, &end, 10);
    if (*count_text == '\0' || *end != '\0') die("bad byte count", count_text);
    std::uint64_t state = std::strtoull(seed_text, &end, 10);
    if (*seed_text == '\0' || *end != '\0') die("bad seed", seed_text);
    static unsigned char buffer[1 << 16];
    while (left > 0) {
        std::size_t n = left < sizeof buffer ? static_cast<std::size_t>(left) : sizeof buffer;
        for (std::size_t i = 0; i < n; i += 8) {
            state += 0x9E3779B97F4A7C15ull;
            std::uint64_t z = state;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            for (std::size_t b = 0; b < 8 && i + b < n; ++b) buffer[i + b] = static_cast<unsigned char>(z >> (8 * b));
        }
        std::size_t done = 0;
        while (done < n) {
            ssize_t w = write(STDOUT_FILENO, buffer + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) die("write failed", std::strerror(errno));
            done += static_cast<std::size_t>(w);
        }
        left -= n;
    }
    return 0;
}

void redirect(const char* path, int flags, int target) {
    int fd = open(path, flags, 0644);
    if (fd < 0 || dup2(fd, target) < 0) {
        std::fprintf(stderr, "measure: cannot open %s: %s\n", path, std::strerror(errno));
        _exit(127);
    }
    if (fd != target) close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--random") == 0) return random_bytes(argv[2], argv[3]);

    const char* dir = nullptr;
    const char* in = "/dev/null";
    const char* out = nullptr;
    const char* old = nullptr;
    long runs = 1;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        if (i + 1 >= argc) die("option without a value", argv[i]);
        if (std::strcmp(argv[i], "-C") == 0) {
            dir = argv[++i];
        } else if (std::strcmp(argv[i], "-i") == 0) {
            in = argv[++i];
        } else if (std::strcmp(argv[i], "-o") == 0) {
            out = argv[++i];
        } else if (std::strcmp(argv[i], "-r") == 0) {
            old = argv[++i];
        } else if (std::strcmp(argv[i], "-n") == 0) {
            runs = std::strtol(argv[++i], nullptr, 10);
            if (runs < 1) die("bad run count", argv[i]);
        } else {
            die("unknown option", argv[i]);
        }
    }
    if (i >= argc) die("usage: measure [-C DIR] [-i IN] [-o OUT] [-r OLD] [-n RUNS] -- PROGRAM ARG...", nullptr);
    char** command = argv + i;
    int dir_fd = AT_FDCWD;
    if (dir) {
        dir_fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir_fd < 0) die("cannot open directory", dir);
    }

    for (long run = 0; run < runs; ++run) {
        for (const char* path : {out, old}) {
            // Only an old regular file goes: an output such as /dev/null is a
            // device that is written to, never removed (this tool runs as root).
            struct stat st;
            if (!path || fstatat(dir_fd, path, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
            if (unlinkat(dir_fd, path, 0) != 0 && errno != ENOENT) die("cannot remove old output", path);
        }
        double start = now();
        pid_t pid = fork();
        if (pid < 0) die("fork failed", std::strerror(errno));
        if (pid == 0) {
            if (dir && fchdir(dir_fd) != 0) {
                std::fprintf(stderr, "measure: cannot enter %s: %s\n", dir, std::strerror(errno));
                _exit(127);
            }
            redirect(in, O_RDONLY, STDIN_FILENO);
            redirect(out ? out : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
            execvp(command[0], command);
            std::fprintf(stderr, "measure: cannot run %s: %s\n", command[0], std::strerror(errno));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        while (wait4(pid, &status, 0, &usage) < 0) {
            if (errno != EINTR) die("wait failed", std::strerror(errno));
        }
        double seconds = now() - start;
        auto cpu = [](const timeval& tv) {
            return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
        };
        std::printf("%.6f %ld %.6f %.6f\n", seconds, usage.ru_maxrss, cpu(usage.ru_utime), cpu(usage.ru_stime));
        std::fflush(stdout);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            if (WIFSIGNALED(status))
                std::fprintf(stderr, "measure: %s killed by signal %d\n", command[0], WTERMSIG(status));
            else
                std::fprintf(stderr, "measure: %s exited with status %d\n", command[0], WEXITSTATUS(status));
            return 1;
        }
    }
    return 0;
}
