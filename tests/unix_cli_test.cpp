// Both programs as a Unix user meets them: --help and --version, options
// that never touch a PC command tail, --stdout for pipes, unvlumo --test,
// and the per cent figure of a long run on a terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "decoder/payload_decoder.h"
#include "encoder/coding_tree.h"
#include "encoder/container.h"
#include "host/options.h"
#include "host/progress.h"
#include "tests/support/in_memory.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

ProgramResult Vlumo(const std::vector<std::string>& args, const fs::path& cwd) {
    return RunProgram(VlumoPath(), args, cwd);
}
ProgramResult Unvlumo(const std::vector<std::string>& args, const fs::path& cwd) {
    return RunProgram(UnvlumoPath(), args, cwd);
}

std::string SampleText(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    s.reserve(n);
    while (s.size() < n) s.push_back(rng() % 7 == 0 ? ' ' : static_cast<char>('a' + rng() % 26));
    return s;
}

// Inputs that take each road of the decoder: no payload at all (one value),
// every code a whole byte (all values equally often), and the tables, over
// several of their segments.
std::vector<std::pair<std::string, std::string>> DecoderShapes() {
    std::string allValues;
    for (int round = 0; round < 40; ++round)
        for (int v = 0; v < 256; ++v) allValues.push_back(static_cast<char>(v));
    return {
        {"empty", ""},
        {"one value", std::string(5000, 'q')},
        {"every value alike", allValues},
        {"abracadabra", "abracadabra"},
        {"text", SampleText(70000, 1)},
        {"text of several segments", SampleText(1500000, 2)},
    };
}

// ---------------------------------------------------------------- --help, --version

TEST(UnixHelp, BothProgramsAnswerOnStandardOutput) {
    ScratchDir dir;
    struct Program {
        std::string name, path;
        std::vector<std::string> options;
    };
    for (const Program& p : {Program{"vlumo",
                                     VlumoPath(),
                                     {"-c, --stdout", "-d, --decompress", "-o, --output=FILE", "-h, --help",
                                      "-V, --version", "    --name=NAME"}},
                             Program{"unvlumo",
                                     UnvlumoPath(),
                                     {"-c, --stdout", "-t, --test", "-q, --quiet", "-h, --help", "-V, --version"}}}) {
        // Wherever it stands among the arguments, and whatever else they hold.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--help"}, {"x", "--help"}, {"--help", "--stdout", "?"}}) {
            const auto r = RunProgram(p.path, args, dir.path());
            EXPECT_EQ(r.exitStatus, 0) << p.name;
            EXPECT_EQ(r.err, "") << p.name;
            EXPECT_EQ(r.out.rfind("Usage: " + p.name + " [OPTION]... ", 0), 0u) << r.out;
            for (const std::string& option : p.options)
                EXPECT_NE(r.out.find("  " + option + " "), std::string::npos) << option;
            // The characters a shell would take itself are shown quoted.
            for (const char* quoted : {"vlumo '`'", "vlumo '?'", "unvlumo '~'", "Exit status:"})
                EXPECT_NE(r.out.find(quoted), std::string::npos) << p.name << ": " << quoted;
            const auto plain = [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7F); };
            EXPECT_TRUE(std::all_of(r.out.begin(), r.out.end(), plain))
                << p.name << ": plain ASCII, whatever the terminal";
        }
        const auto v = RunProgram(p.path, {"--version"}, dir.path());
        EXPECT_EQ(v.exitStatus, 0);
        EXPECT_EQ(v.err, "");
        EXPECT_EQ(v.out.substr(0, v.out.find('\n')), p.name + " " VLUMO_VERSION);
        EXPECT_NE(v.out.find("format, version 1.1\n"), std::string::npos) << v.out;

        // An answer that cannot be written is a failure, not a success.
        const auto full = RunProgram("/bin/sh", {"-c", "exec \"$0\" --help > /dev/full", p.path}, dir.path());
        EXPECT_EQ(full.exitStatus, 1) << p.name;
        EXPECT_NE(full.err.find("standard output"), std::string::npos) << full.err;
    }
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{});
}

// A mistyped option is refused, not taken for a file named so; "--" lets
// such a file be named all the same.
TEST(UnixOptions, AnUnknownOptionIsRefusedAndDashDashEndsTheOptions) {
    ScratchDir dir;
    WriteFile(dir / "report.txt", "some text");
    struct Case {
        std::string path;
        std::vector<std::string> args;
        const char* unknown;  // as the line names it
    };
    for (const Case& c : std::vector<Case>{{VlumoPath(), {"--stdotu", "report.txt"}, "--stdotu"},
                                           {VlumoPath(), {"report.txt", "--tset"}, "--tset"},
                                           {VlumoPath(), {"-z", "report.txt"}, "-z"},
                                           {VlumoPath(), {"-cz", "report.txt"}, "-z in -cz"},
                                           {UnvlumoPath(), {"--frobnicate"}, "--frobnicate"},
                                           {UnvlumoPath(), {"--Stdout", "report"}, "--Stdout"},
                                           {UnvlumoPath(), {"-Z", "report"}, "-Z"}}) {
        const auto r = RunProgram(c.path, c.args, dir.path());
        EXPECT_EQ(r.exitStatus, 1) << c.args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(std::string("unknown option ") + c.unknown + ";"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"report.txt"});

    WriteFile(dir / "--x.txt", "dashes");
    const auto encoded = Vlumo({"--", "--x.txt"}, dir.path());
    EXPECT_EQ(encoded.exitStatus, 0) << encoded.err;
    EXPECT_EQ(encoded.out.rfind("encoding --x.txt > --x.vlz... ", 0), 0u) << encoded.out;
    fs::remove(dir / "--x.txt");
    const auto restored = Unvlumo({"--", "--x"}, dir.path());
    EXPECT_EQ(restored.exitStatus, 0) << restored.err;
    EXPECT_EQ(ReadFile(dir / "--x.txt"), "dashes");
}

// ---------------------------------------------------------------- --stdout

TEST(UnixStdout, TheEncoderWritesTheSameContainerToThePipeAndNoFile) {
    for (const auto& [what, input] : DecoderShapes()) {
        ScratchDir plain, piped;
        WriteFile(plain / "report.txt", input);
        WriteFile(piped / "report.txt", input);
        const auto file = Vlumo({"report.txt"}, plain.path());
        ASSERT_EQ(file.exitStatus, 0) << what << ": " << file.err;
        const auto pipe = Vlumo({"--stdout", "report.txt"}, piped.path());
        EXPECT_EQ(pipe.exitStatus, 0) << what << ": " << pipe.err;
        EXPECT_TRUE(pipe.out == ReadFile(plain / "report.vlz")) << what << ": the container's bytes";
        // No line names a file that is not written: a pipe of data is quiet.
        EXPECT_EQ(pipe.err, "") << what;
        EXPECT_EQ(Entries(piped.path()), std::vector<std::string>{"report.txt"}) << what;
    }

    // No file is written, so none can replace the input: a container of a
    // container is just made.
    ScratchDir dir;
    const std::string container = reference::EncodeInMemory("abracadabra", "ABRA.TXT");
    WriteFile(dir / "abra.vlz", container);
    const auto r = Vlumo({"--stdout", "abra.vlz"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(r.out == reference::EncodeInMemory(container, "ABRA.VLZ"));
    EXPECT_EQ(ReadFile(dir / "abra.vlz"), container);
}

TEST(UnixStdout, TheDecoderWritesTheRestoredBytesToThePipeAndNoFile) {
    for (const auto& [what, input] : DecoderShapes()) {
        ScratchDir dir;
        WriteFile(dir / "report.vlz", reference::EncodeInMemory(input, "REPORT.TXT"));
        const auto r = Unvlumo({"--stdout", "report"}, dir.path());
        EXPECT_EQ(r.exitStatus, 0) << what << ": " << r.err;
        EXPECT_TRUE(r.out == input) << what;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"report.vlz"}) << what;
    }
    // The stored name is not used, so one no file system takes is no obstacle.
    ScratchDir dir;
    WriteFile(dir / "odd.vlz", reference::EncodeInMemory("odd", "A<B>.TXT"));
    const auto odd = Unvlumo({"--stdout", "odd"}, dir.path());
    EXPECT_EQ(odd.exitStatus, 0) << odd.err;
    EXPECT_EQ(odd.out, "odd");
}

TEST(UnixStdout, APipeThatTakesNothingIsAFailedRun) {
    ScratchDir dir;
    WriteFile(dir / "report.txt", SampleText(100000, 3));
    WriteFile(dir / "report.vlz", reference::EncodeInMemory(SampleText(100000, 3), "REPORT.TXT"));
    for (const auto& [program, name] : {std::pair{VlumoPath(), "report.txt"}, std::pair{UnvlumoPath(), "report"}}) {
        const auto r =
            RunProgram("/bin/sh", {"-c", "exec \"$0\" --stdout \"$1\" > /dev/full", program, name}, dir.path());
        EXPECT_EQ(r.exitStatus, 1) << program;
        EXPECT_NE(r.err.find(": standard output: disk full"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.find("done!"), std::string::npos);
    }
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"report.txt", "report.vlz"}));
}

// Runs `program` with standard output a pipe whose reader is gone, and
// SIGPIPE ignored (as under some job runners): each write fails with EPIPE.
ProgramResult IntoAClosedPipe(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd) {
    const fs::path errFile = cwd / "err.log";
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    close(pipeFds[0]);
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || dup2(err, STDERR_FILENO) < 0 || dup2(pipeFds[1], STDOUT_FILENO) < 0) _exit(125);
        signal(SIGPIPE, SIG_IGN);
        ExecIn(cwd, program, args);
    }
    close(pipeFds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    ProgramResult r;
    r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = ReadFile(errFile);
    fs::remove(errFile);
    return r;
}

// Lines a run owes standard output (a listing, -v's lines) that cannot be
// written make it a failure, with the reason, as the data's own writes do.
TEST(UnixStdout, LinesThatCannotBeWrittenFailTheRun) {
    ScratchDir dir;
    WriteFile(dir / "report.txt", SampleText(100000, 3));
    WriteFile(dir / "notes.txt", "notes\n");
    ASSERT_EQ(Vlumo({"-q", "report.txt"}, dir.path()).exitStatus, 0);
    struct Case {
        std::string program;
        std::vector<std::string> args;
    };
    for (const Case& c : std::vector<Case>{{UnvlumoPath(), {"-l", "report"}},
                                           {UnvlumoPath(), {"-tv", "report"}},
                                           {VlumoPath(), {"-v", "-S", ".x", "report.txt", "notes.txt"}}}) {
        const std::string what = c.args.front();
        std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" > /dev/full", c.program};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto full = RunProgram("/bin/sh", args, dir.path());
        EXPECT_EQ(full.exitStatus, 1) << what;
        EXPECT_NE(full.err.find(": standard output: disk full\n"), std::string::npos) << what << ": " << full.err;
        const auto gone = IntoAClosedPipe(c.program, c.args, dir.path());
        EXPECT_EQ(gone.exitStatus, 1) << what;
        EXPECT_NE(gone.err.find(": standard output: broken pipe\n"), std::string::npos) << what << ": " << gone.err;
    }
    // The data's own writes say the same.
    const auto data = IntoAClosedPipe(UnvlumoPath(), {"-c", "report"}, dir.path());
    EXPECT_EQ(data.exitStatus, 1);
    EXPECT_EQ(data.err, "unvlumo: standard output: broken pipe\n");
}

// --stdout and --test belong to the coding road; on any other they would
// leave a pipe with help text or a screen in it. With no file at all and
// standard input on a pipe, they take the filter's road.
TEST(UnixStdout, OptionsThatTheArgumentsRoadCannotUseAreRefused) {
    ScratchDir dir;
    WriteFile(dir / "x.vlz", reference::EncodeInMemory("x", "X.TXT"));
    for (const auto& [path, args] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{{VlumoPath(), {"--stdout", "+"}},
                                                                       {UnvlumoPath(), {"--stdout", "~"}},
                                                                       {UnvlumoPath(), {"--test", "--stdout", "x"}},
                                                                       {UnvlumoPath(), {"-t", "-o", "y", "x"}}}) {
        const auto r = RunProgram(path, args, dir.path(), "\n");
        EXPECT_EQ(r.exitStatus, 1) << args.back();
        EXPECT_EQ(r.out, "") << args.back();
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"x.vlz"});

    const std::string container = reference::EncodeInMemory("abracadabra", "");
    const auto encoded = RunProgram(VlumoPath(), {"--stdout"}, dir.path(), "abracadabra");
    EXPECT_EQ(encoded.exitStatus, 0) << encoded.err;
    EXPECT_TRUE(encoded.out == container);
    EXPECT_EQ(encoded.err, "");
    for (const auto& [input, status] : {std::pair{container, 0}, std::pair{std::string("\n"), 1}}) {
        const auto tested = RunProgram(UnvlumoPath(), {"--test"}, dir.path(), input);
        EXPECT_EQ(tested.exitStatus, status) << tested.err;
        EXPECT_EQ(tested.out, "");
    }
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"x.vlz"});
}

// The same for the help box and the listing, which reach standard output.
TEST(UnixStdout, TheHelpBoxAndTheListingAreNoDataForAPipe) {
    ScratchDir dir;
    WriteFile(dir / "x.vlz", reference::EncodeInMemory("x", "X.TXT"));
    for (const auto& [path, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {VlumoPath(), {"--stdout", "`"}},
             {VlumoPath(), {"--stdout", "a?"}},
             {VlumoPath(), {"--stdout", std::string(46, 'a')}},
             {UnvlumoPath(), {"--test", "/?"}}}) {
        const auto r = RunProgram(path, args, dir.path(), "\n");
        EXPECT_EQ(r.exitStatus, 1) << args.back();
        EXPECT_EQ(r.out, "") << args.back();
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"x.vlz"});
}

// ---------------------------------------------------------------- --test

// What a real run says, and what --test says of the same container: the
// same status and messages (a test, like gzip -t, says nothing more on
// success); the test writes nothing and changes nothing.
void ExpectTestLikeARealRun(const std::string& container, const std::string& what, int status) {
    ScratchDir real, test;
    WriteFile(real / "report.vlz", container);
    WriteFile(test / "report.vlz", container);
    WriteFile(test / "report.txt", "OLD");
    const auto r = Unvlumo({"-q", "report"}, real.path());
    const auto t = Unvlumo({"--test", "report"}, test.path());
    EXPECT_EQ(r.exitStatus, status) << what << ": " << r.err;
    EXPECT_EQ(t.exitStatus, status) << what << ": " << t.err;
    EXPECT_EQ(t.out, "") << what;
    EXPECT_EQ(t.err, Unvlumo({"report"}, real.path()).err) << what;
    EXPECT_EQ(ReadFile(test / "report.txt"), "OLD") << what;
    EXPECT_EQ(ReadFile(test / "report.vlz"), container) << what;
    EXPECT_EQ(Entries(test.path()), (std::vector<std::string>{"report.txt", "report.vlz"})) << what;
}

TEST(UnixTest, SoundContainersPassAndSayNothingMore) {
    for (const auto& [what, input] : DecoderShapes()) {
        const std::string container = reference::EncodeInMemory(input, "REPORT.TXT");
        ExpectTestLikeARealRun(container, what, 0);
        ScratchDir dir;
        WriteFile(dir / "report.vlz", container);
        const auto t = Unvlumo({"--test", "report"}, dir.path());
        EXPECT_EQ(t.out, "") << what;
        EXPECT_EQ(t.err, "") << what << ": the writer leaves no byte after the last code";
        const auto v = Unvlumo({"--test", "-v", "report"}, dir.path());
        EXPECT_EQ(v.out, "decoding report.vlz > report.txt...\ndone!\n") << what;
    }
}

TEST(UnixTest, DamagedAndInvalidContainersFailAsInARealRun) {
    const std::string input = SampleText(3000, 9);
    const std::string full = reference::EncodeInMemory(input, "REPORT.TXT");
    for (const std::size_t cut : {2ul, 100ul, 284ul, 300ul, full.size() - 1}) {
        ExpectTestLikeARealRun(full.substr(0, cut), "cut at " + std::to_string(cut), 1);
    }
    ExpectTestLikeARealRun(std::string(400, 'q'), "no container", 1);

    // Where the payload ran out is said, in the test as in a real run.
    ScratchDir dir;
    WriteFile(dir / "report.vlz", full.substr(0, full.size() - 1));
    const auto t = Unvlumo({"--test", "report"}, dir.path());
    EXPECT_EQ(t.err,
              "unvlumo: report.vlz: a damaged VLZ file (its payload ends before the last code); nothing restored\n");
    const auto missing = Unvlumo({"--test", "nothere"}, dir.path());
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "unvlumo: nothere.vlz: no such file\n");
}

// A stored name that no file may have is refused by a real run; the test
// of the same container should say so too.
TEST(UnixTest, AnUnusableStoredNameFailsAsInARealRun) {
    ExpectTestLikeARealRun(reference::EncodeInMemory("abc",
                                                     "A\x01"
                                                     "B.TXT"),
                           "an unusable stored name", 1);
}

// Whole bytes after the last code: never written by the encoder, but left by
// old transfers that padded files, so only a warning; the padding bits of
// the last byte are no such bytes.
TEST(UnixTest, BytesAfterTheLastCodeAreAWarning) {
    for (const auto& [what, input] : DecoderShapes()) {
        const std::string container = reference::EncodeInMemory(input, "REPORT.TXT");
        for (const std::size_t extra : {1ul, 128ul}) {
            const std::string padded = container + std::string(extra, '\x1A');
            const std::string warning = "unvlumo: report.vlz: warning: " + std::to_string(extra) +
                                        (extra == 1 ? " byte" : " bytes") + " after the last code, left unused\n";
            ExpectTestLikeARealRun(padded, what, 0);
            ScratchDir dir;
            WriteFile(dir / "report.vlz", padded);
            const auto r = Unvlumo({"report"}, dir.path());
            EXPECT_EQ(r.exitStatus, 0) << what;
            EXPECT_EQ(r.err, warning) << what;
            EXPECT_EQ(r.out, "decoding report.vlz > report.txt...\ndone!\n") << what;
            EXPECT_TRUE(ReadFile(dir / "report.txt") == input) << what;
        }
    }
}

// The decoder's end position is where a bit-by-bit walk of the tree ends.
TEST(UnixTest, TheDecoderReportsTheBitWhereTheLastCodeEnds) {
    struct Source : unvlz::ByteSource {
        std::string bytes;
        std::size_t pos = 0;
        std::size_t Read(std::span<std::byte> buffer) override {
            const std::size_t n = std::min(buffer.size(), bytes.size() - pos);
            std::memcpy(buffer.data(), bytes.data() + pos, n);
            pos += n;
            return n;
        }
    };
    struct Sink : unvlz::ByteSink {
        void Write(std::span<const std::byte>) override {}
    };
    auto shapes = DecoderShapes();
    for (unsigned seed = 0; seed < 12; ++seed) {
        std::mt19937 rng(seed);
        std::string skewed;
        const std::size_t n = 1 + rng() % 300000;
        while (skewed.size() < n) skewed.push_back(static_cast<char>(std::min(rng() % 64, rng() % 256)));
        shapes.emplace_back("skewed " + std::to_string(seed), skewed);
    }
    for (const auto& [what, input] : shapes) {
        const std::string container = reference::EncodeInMemory(input, "X");
        std::array<std::uint8_t, 256> weights{};
        std::memcpy(weights.data(), container.data() + vlz::kHeaderSize, 256);
        vlz::DecoderTree tree;
        vlz::BuildCodingTree(std::span<const std::uint8_t, 256>(weights), tree);
        const std::string payload = container.substr(vlz::kPayloadOffset);

        // The walk, bit by bit from the lowest bit of each byte.
        std::uint64_t bit = 0;
        for (std::size_t i = 0; i < input.size(); ++i) {
            std::int16_t node = tree.rootIndex;
            while (!tree.nodes[node].IsLeaf()) {
                const int b = (static_cast<unsigned char>(payload[bit >> 3]) >> (bit & 7)) & 1;
                ++bit;
                node = b ? tree.nodes[node].left : tree.nodes[node].right;
            }
        }
        for (const std::string& tail : {std::string(), std::string(3, '\xFF')}) {
            Source source;
            source.bytes = payload + tail;
            Sink sink;
            std::uint64_t used = 12345;
            ASSERT_EQ(unvlz::DecodePayload(tree, input.size(), source, sink, &used), unvlz::DecodeResult::Complete)
                << what;
            EXPECT_EQ(used, bit) << what;
            EXPECT_EQ((used + 7) / 8, payload.size()) << what;
        }
    }
}

// ---------------------------------------------------------------- progress

TEST(ProgressFigure, ShowsLateGrowsOnlyAndIsFullOnlyAtTheEnd) {
    struct Case {
        std::uint64_t done, total;
        double elapsed, sinceShown;
        int shown, expected;
    };
    const std::vector<Case> cases = {
        {50, 100, 0.49, 9.0, -1, -1},  // too early for anything
        {50, 100, 0.50, 9.0, -1, 50},  // the first figure
        {0, 100, 0.60, 9.0, -1, 0},
        {60, 100, 0.80, 0.20, 50, -1},  // too soon after the last one
        {60, 100, 0.80, 0.25, 50, 60},
        {50, 100, 2.00, 1.00, 50, -1},  // the same figure again is no update
        {40, 100, 2.00, 1.00, 50, -1},  // and it never goes back
        {99, 100, 2.00, 1.00, 50, 99},
        {999999, 1000000, 2.0, 1.0, 50, 99},  // full only when done
        {UINT64_MAX - 1, UINT64_MAX, 2.0, 1.0, 50, 99},
        {100, 100, 2.00, 1.00, 99, 100},
        {150, 100, 2.00, 1.00, 99, 100},
        {0, 0, 2.00, 1.00, -1, -1},  // nothing to count
        {1ull << 62, 1ull << 63, 2.0, 1.0, -1, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::ProgressFigure(c.done, c.total, c.elapsed, c.sinceShown, c.shown), c.expected)
            << c.done << "/" << c.total << " at " << c.elapsed << " s, " << c.sinceShown << " s after " << c.shown;
}

// A program run as a person at a terminal would see it: on a pseudo-terminal
// of its own for standard input, output and error (output to a file
// instead, when one is given), or with no terminal at all and its output in
// files. With `pauses` set to about the bytes the run reads and writes, the
// program is stopped each time it has moved another fifth of them, first for
// more than half a second, then for longer than the figure's update time: a
// run of a few hundredths of a second of work then shows how far it is,
// however fast or busy the machine.
struct WatchedRun {
    int exitStatus = -1;
    std::string terminal;  // everything the terminal received
};

struct Watch {
    bool onTerminal = true;
    std::uint64_t pauses = 0;  // the bytes the run reads and writes; 0: no pauses
    fs::path stdoutFile;       // empty: the terminal
    fs::path stderrFile;       // without a terminal only
    unsigned short columns = 200;
};

Watch OnTerminal(std::uint64_t pauses, const fs::path& stdoutFile = {}) {
    Watch watch;
    watch.pauses = pauses;
    watch.stdoutFile = stdoutFile;
    return watch;
}

Watch PausedWithoutTerminal(std::uint64_t pauses, const fs::path& stdoutFile, const fs::path& stderrFile) {
    Watch watch;
    watch.onTerminal = false;
    watch.pauses = pauses;
    watch.stdoutFile = stdoutFile;
    watch.stderrFile = stderrFile;
    return watch;
}

// The bytes a process has read and written so far.
std::uint64_t BytesMoved(pid_t pid) {
    std::istringstream io(ReadFile("/proc/" + std::to_string(pid) + "/io"));
    std::uint64_t total = 0;
    for (std::string key; io >> key;) {
        std::uint64_t value = 0;
        io >> value;
        if (key == "rchar:" || key == "wchar:") total += value;
    }
    return total;
}

WatchedRun RunWatched(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                      const Watch& watch) {
    int master = -1;
    pid_t pid = -1;
    if (watch.onTerminal) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = watch.columns;
        pid = forkpty(&master, nullptr, nullptr, &size);
    } else {
        pid = fork();
    }
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        if (!watch.onTerminal && !freopen("/dev/null", "rb", stdin)) _exit(127);
        if (!watch.stdoutFile.empty() && !freopen(watch.stdoutFile.c_str(), "wb", stdout)) _exit(127);
        if (!watch.stderrFile.empty() && !freopen(watch.stderrFile.c_str(), "wb", stderr)) _exit(127);
        ExecIn(cwd, program, args);
    }
    WatchedRun run;
    bool exited = false, closed = master < 0;
    int pausesTaken = 0;
    int status = 0;
    while (!exited || !closed) {
        if (watch.pauses > 0 && !exited && pausesTaken < 4 &&
            BytesMoved(pid) > watch.pauses / 5 * static_cast<std::uint64_t>(pausesTaken + 1)) {
            kill(pid, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(pausesTaken == 0 ? 600 : 300));
            kill(pid, SIGCONT);
            ++pausesTaken;
        }
        if (!closed) {
            pollfd fd{master, POLLIN, 0};
            if (poll(&fd, 1, 1) > 0) {
                char buffer[65536];
                const ssize_t got = read(master, buffer, sizeof buffer);
                if (got > 0)
                    run.terminal.append(buffer, static_cast<std::size_t>(got));
                else if (!(got < 0 && errno == EINTR))
                    closed = true;  // EIO: the program's side is closed
            }
        } else {
            usleep(2000);
        }
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    }
    if (master >= 0) close(master);
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    return run;
}

// What stays on the screen: line ends as LF, backspaces and erasing to the
// end of the line applied.
std::string Visible(const std::string& received) {
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (std::size_t i = 0; i < received.size(); ++i) {
        const char c = received[i];
        std::string& line = lines.back();
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (c == '\b') {
            if (column > 0) --column;
        } else if (received.compare(i, 3, "\x1b[K") == 0) {
            line.resize(std::min(line.size(), column));
            i += 2;
        } else {
            if (column < line.size())
                line[column] = c;
            else
                line.push_back(c);
            ++column;
        }
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    return text;
}

// The figures shown, in order: a blank, one to three digits and "%".
std::vector<int> Figures(const std::string& received) {
    std::vector<int> figures;
    for (std::size_t at = received.find('%'); at != std::string::npos; at = received.find('%', at + 1)) {
        std::size_t start = at;
        while (start > 0 && at - start < 3 && std::isdigit(static_cast<unsigned char>(received[start - 1]))) --start;
        if (start == at || start == 0 || received[start - 1] != ' ') continue;
        figures.push_back(std::stoi(received.substr(start, at - start)));
    }
    return figures;
}

// Control characters made visible, for a failure message.
std::string Shown(const std::string& received) {
    std::string shown;
    for (const char c : received)
        shown += c == '\b' ? "\\b" : c == '\x1b' ? "\\e" : c == '\r' ? "\\r" : std::string(1, c);
    return shown;
}

void ExpectGrowingFigures(const std::string& received, const std::string& what) {
    const std::vector<int> figures = Figures(received);
    ASSERT_FALSE(figures.empty()) << what << ": a long run on a terminal shows how far it is\n" << Shown(received);
    for (std::size_t i = 1; i < figures.size(); ++i) EXPECT_GT(figures[i], figures[i - 1]) << what;
    for (const int f : figures) EXPECT_LE(f, 100) << what;
}

TEST(UnixProgress, ALongEncodingOnATerminalShowsPerCentsAndLeavesTheLinesAsTheyWere) {
    ScratchDir dir, reference;
    const std::string input = SampleText(8 << 20, 5);
    WriteFile(dir / "big.txt", input);
    WriteFile(reference / "big.txt", input);
    const auto quiet = Vlumo({"big.txt"}, reference.path());
    ASSERT_EQ(quiet.exitStatus, 0) << quiet.err;

    // Two reads of the input and the container's writes: a little more.
    const std::uint64_t io = 2 * input.size();
    const WatchedRun encoded = RunWatched(VlumoPath(), {"big.txt"}, dir.path(), OnTerminal(io));
    EXPECT_EQ(encoded.exitStatus, 0) << encoded.terminal;
    // The figure stands after the open progress line, and is gone before
    // the rate ends that line.
    ASSERT_EQ(encoded.terminal.rfind("encoding big.txt > big.vlz... ", 0), 0u) << encoded.terminal;
    ExpectGrowingFigures(encoded.terminal.substr(0, encoded.terminal.find("rate:")), "encoding");
    EXPECT_EQ(Visible(encoded.terminal), quiet.out);
    EXPECT_TRUE(ReadFile(dir / "big.vlz") == ReadFile(reference / "big.vlz"));

    // Where the figure would not fit on the rest of the row, the terminal
    // would wrap it and the backspaces could not take it away: not shown.
    Watch narrow = OnTerminal(io);
    narrow.columns = 31;  // "encoding big.txt > big.vlz..." is 29
    const WatchedRun wrapped = RunWatched(VlumoPath(), {"big.txt"}, dir.path(), narrow);
    EXPECT_EQ(wrapped.exitStatus, 0);
    EXPECT_EQ(wrapped.terminal.find_first_of("\b\x1b"), std::string::npos) << wrapped.terminal;
}

TEST(UnixProgress, ALongDecodingShowsPerCentsOnlyOnATerminal) {
    ScratchDir dir;
    const std::string input = SampleText(16 << 20, 6);
    WriteFile(dir / "big.vlz", reference::EncodeInMemory(input, "BIG.TXT"));

    // The container's read and the file's writes: a little more.
    const std::uint64_t io = input.size();
    const WatchedRun decoded = RunWatched(UnvlumoPath(), {"big"}, dir.path(), OnTerminal(io));
    EXPECT_EQ(decoded.exitStatus, 0) << decoded.terminal;
    ExpectGrowingFigures(decoded.terminal, "decoding");
    EXPECT_EQ(Visible(decoded.terminal), "decoding big.vlz > big.txt...\ndone!\n");
    EXPECT_TRUE(ReadFile(dir / "big.txt") == input);

    // With --stdout, as zcat, nothing is said on the terminal, and the
    // bytes go to their file untouched.
    const WatchedRun piped =
        RunWatched(UnvlumoPath(), {"--stdout", "big"}, dir.path(), OnTerminal(io, dir / "out.txt"));
    EXPECT_EQ(piped.exitStatus, 0) << piped.terminal;
    EXPECT_EQ(piped.terminal, "");
    EXPECT_TRUE(ReadFile(dir / "out.txt") == input);

    // A run as slow whose output is no terminal prints what a fast one does.
    ScratchDir logs;
    const WatchedRun slowPipe =
        RunWatched(UnvlumoPath(), {"big"}, dir.path(), PausedWithoutTerminal(io, logs / "out", logs / "err"));
    EXPECT_EQ(slowPipe.exitStatus, 0);
    EXPECT_EQ(ReadFile(logs / "out"), "decoding big.vlz > big.txt...\ndone!\n");
    EXPECT_EQ(ReadFile(logs / "err"), "");
}

TEST(UnixProgress, AShortRunOnATerminalShowsNoFigure) {
    ScratchDir dir;
    WriteFile(dir / "small.txt", SampleText(100000, 4));
    const auto piped = Vlumo({"small.txt"}, dir.path());
    fs::remove(dir / "small.vlz");
    const WatchedRun r = RunWatched(VlumoPath(), {"small.txt"}, dir.path(), OnTerminal(0));
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.terminal.find_first_of("\b\x1b"), std::string::npos) << r.terminal;
    EXPECT_EQ(Visible(r.terminal), piped.out);
}

// Compressed data is not written to a terminal unless forced, as gzip
// does; restored bytes are, as zcat's are: they are what the user asked to
// see.
TEST(UnixStdout, ATerminalGetsNoCompressedDataUnlessForced) {
    ScratchDir dir;
    WriteFile(dir / "report.txt", "\x1b]0;title\x07 text that could drive a terminal");
    const WatchedRun refused = RunWatched(VlumoPath(), {"--stdout", "report.txt"}, dir.path(), OnTerminal(0));
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.terminal.find('\x1b'), std::string::npos) << refused.terminal;
    EXPECT_EQ(refused.terminal.find("vlz"), std::string::npos) << refused.terminal;
    EXPECT_NE(refused.terminal.find("compressed data is not written to a terminal"), std::string::npos)
        << refused.terminal;
    const WatchedRun forced = RunWatched(VlumoPath(), {"-fc", "report.txt"}, dir.path(), OnTerminal(0));
    EXPECT_EQ(forced.exitStatus, 0);
    EXPECT_NE(forced.terminal.find("vlz"), std::string::npos) << forced.terminal;

    WriteFile(dir / "report.vlz", reference::EncodeInMemory("the restored text\n", "REPORT.TXT"));
    const WatchedRun shown = RunWatched(UnvlumoPath(), {"--stdout", "report"}, dir.path(), OnTerminal(0));
    EXPECT_EQ(shown.exitStatus, 0);
    EXPECT_NE(shown.terminal.find("the restored text"), std::string::npos) << shown.terminal;
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"report.txt", "report.vlz"}));
}

}  // namespace
