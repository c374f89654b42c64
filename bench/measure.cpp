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
//   measure --tree TEXT DIR COUNT LEAST MOST SEED SUFFIX
//       COUNT files in the new directory DIR, cut one after another from the
//       file TEXT (from its start again when it runs out), each of LEAST to
//       MOST bytes as SEED draws them: the same tree on every machine from
//       the same TEXT. The names are the files' numbers from 0, all as wide
//       as the last, plus SUFFIX. Prints "<files> <bytes>".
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
std::uint64_t splitmix64(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

unsigned long long number(const char* text, const char* what) {
    char* end = nullptr;
    unsigned long long n = std::strtoull(text, &end, 10);
    if (*text == '\0' || *end != '\0') die(what, text);
    return n;
}

void write_all(int fd, const unsigned char* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) die("write failed", std::strerror(errno));
        done += static_cast<std::size_t>(w);
    }
}

int random_bytes(const char* count_text, const char* seed_text) {
    unsigned long long left = number(count_text, "bad byte count");
    std::uint64_t state = number(seed_text, "bad seed");
    static unsigned char buffer[1 << 16];
    while (left > 0) {
        std::size_t n = left < sizeof buffer ? static_cast<std::size_t>(left) : sizeof buffer;
        for (std::size_t i = 0; i < n; i += 8) {
            std::uint64_t z = splitmix64(state);
            for (std::size_t b = 0; b < 8 && i + b < n; ++b) buffer[i + b] = static_cast<unsigned char>(z >> (8 * b));
        }
        write_all(STDOUT_FILENO, buffer, n);
        left -= n;
    }
    return 0;
}

int tree(char** argv) {
    const char* text_path = argv[0];
    const char* dir = argv[1];
    unsigned long long count = number(argv[2], "bad file count");
    unsigned long long least = number(argv[3], "bad least size");
    unsigned long long most = number(argv[4], "bad most size");
    std::uint64_t state = number(argv[5], "bad seed");
    const char* suffix = argv[6];
    if (count == 0 || least > most) die("no files or an empty size range", nullptr);

    // The whole text in memory: the corpus's text is some tens of MB, and
    // this runs once per cached corpus, untimed.
    int in = open(text_path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) die("cannot open", text_path);
    if (st.st_size <= 0) die("empty text", text_path);
    std::size_t text_size = static_cast<std::size_t>(st.st_size);
    auto* text = static_cast<unsigned char*>(std::malloc(text_size));
    if (!text) die("out of memory", nullptr);
    for (std::size_t got = 0; got < text_size;) {
        ssize_t r = read(in, text + got, text_size - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) die("cannot read", text_path);
        got += static_cast<std::size_t>(r);
    }
    close(in);

    if (mkdir(dir, 0755) != 0) die("cannot create directory", dir);
    int width = std::snprintf(nullptr, 0, "%llu", count - 1);
    std::size_t at = 0;
    unsigned long long total = 0;
    for (unsigned long long i = 0; i < count; ++i) {
        unsigned long long size = least + splitmix64(state) % (most - least + 1);
        char name[4096];
        if (std::snprintf(name, sizeof name, "%s/%0*llu%s", dir, width, i, suffix) >= static_cast<int>(sizeof name))
            die("name too long", dir);
        int out = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out < 0) die("cannot create", name);
        for (unsigned long long left = size; left > 0;) {
            std::size_t n = text_size - at < left ? text_size - at : static_cast<std::size_t>(left);
            write_all(out, text + at, n);
            at = (at + n) % text_size;
            left -= n;
        }
        if (close(out) != 0) die("cannot write", name);
        total += size;
    }
    std::free(text);
    std::printf("%llu %llu\n", count, total);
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
    if (argc == 9 && std::strcmp(argv[1], "--tree") == 0) return tree(argv + 2);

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
