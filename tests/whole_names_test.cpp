// A file comes back as itself: under its whole name, never another file's
// bytes in its place, never over an edit. Both programs end to end, as
// scripts and people use them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "encoder/container.h"
#include "encoder/name_trailer.h"
#include "tests/support/in_memory.h"
#include "tests/support/run_program.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

ProgramResult Vlumo(const std::vector<std::string>& args, const fs::path& cwd) {
    return RunProgram(VlumoPath(), args, cwd);
}
ProgramResult Unvlumo(const std::vector<std::string>& args, const fs::path& cwd, const std::string& in = "") {
    return RunProgram(UnvlumoPath(), args, cwd, in);
}

// "d7": built by appending (GCC 12 warns of a copy that cannot happen in
// "d" + std::to_string(7)).
std::string Numbered(std::string prefix, int i) { return prefix.append(std::to_string(i)); }

// Text-like bytes of a few values, from a seed.
std::string Text(std::size_t n, unsigned seed) {
    std::string s;
    std::uint32_t x = seed * 2654435761u + 1;
    while (s.size() < n) {
        x = x * 1664525u + 1013904223u;
        s.push_back("etaoin shrdlu\n"[(x >> 24) % 14]);
    }
    return s;
}

// The trailer's checksum field, 8 bytes from its name's end.
std::string WithChecksum(std::string container, std::size_t nameLength, std::uint64_t checksum) {
    const std::size_t at =
        container.size() - vlz::kTrailerFixedBytes - nameLength + vlz::kTrailerHeadBytes + nameLength;
    std::memcpy(container.data() + at, &checksum, 8);
    // A sound trailer around the wrong checksum: its own check made again.
    const std::size_t start = container.size() - vlz::kTrailerFixedBytes - nameLength;
    const std::uint32_t crc =
        vlz::Crc32(std::as_bytes(std::span(container.data() + start, vlz::kTrailerFixedBytes + nameLength - 4)));
    std::memcpy(container.data() + container.size() - 4, &crc, 4);
    return container;
}

}  // namespace

// Two inputs for one container name: the first to ask gets it and the other
// is refused with one line, in one run as in a loop, whether the files are
// worked on one after the other or side by side. A loop that removes what
// was encoded loses nothing.
TEST(WholeNames, TwoFilesForOneContainerNeverLoseEitherFile) {
    const struct {
        const char* what;
        std::vector<std::string> files;  // the first takes the container
    } cases[] = {
        {"two extensions", {"quarterly-report-1.txt", "quarterly-report-1.csv"}},
        {"a backup", {"meeting-notes.txt", "meeting-notes.txt~"}},
        {"longer and shorter", {"changelog.Debian.gz", "changelog.Debian.amd64.gz"}},
        {"letter case", {"Makefile", "makefile"}},
        {"letter case, both whole", {"a.txt", "A.TXT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(threads);
            ScratchDir dir;
            // Eight files between them: the two fall into different pieces
            // of a run side by side. The first is the larger, so the second
            // is done first, and must still wait for its turn.
            std::vector<std::string> args = {c.files[0]};
            for (int i = 0; i < 8; ++i) args.push_back(Numbered("f", i) + ".txt");
            args.push_back(c.files[1]);
            for (std::size_t i = 0; i < args.size(); ++i) WriteFile(dir / args[i], "the content of " + args[i] + "\n");
            WriteFile(dir / c.files[0], "the content of " + c.files[0] + "\n" + Text(3'000'000, 9));
            const auto r = RunProgram(
                "/usr/bin/env",
                [&] {
                    std::vector<std::string> a = {"VLUMO_THREADS=" + std::string(threads), VlumoPath(), "-q"};
                    a.insert(a.end(), args.begin(), args.end());
                    return a;
                }(),
                dir.path());
            EXPECT_EQ(r.exitStatus, 1);
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find("vlumo: " + c.files[1] + ": "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("-S .vlz"), std::string::npos) << r.err;

            // Each container restores its own file, whole.
            fs::create_directory(dir / "back");
            for (const auto& e : fs::directory_iterator(dir.path()))
                if (e.path().extension() == ".vlz") fs::copy(e.path(), dir / "back");
            for (const auto& e : fs::directory_iterator(dir / "back"))
                ASSERT_EQ(Unvlumo({e.path().filename().string()}, dir / "back").exitStatus, 0);
            EXPECT_TRUE(ReadFile(dir / "back" / c.files[0]) == ReadFile(dir / c.files[0]));
            EXPECT_FALSE(fs::exists(dir / "back" / c.files[1]));
        }
        // The loop that removes: the refused file stays.
        ScratchDir dir;
        for (const auto& f : c.files) WriteFile(dir / f, "the content of " + f + "\n");
        const auto loop =
            InShell("for f in '" + c.files[0] + "' '" + c.files[1] + "'; do vlumo -q -- \"$f\" && rm -- \"$f\"; done",
                    dir.path());
        EXPECT_EQ(loop.exitStatus, 1);
        EXPECT_FALSE(fs::exists(dir / c.files[0]));
        EXPECT_EQ(ReadFile(dir / c.files[1]), "the content of " + c.files[1] + "\n");
        // With -S .vlz each file gets its own container, side by side.
        ScratchDir apart;
        for (const auto& f : c.files) WriteFile(apart / f, "the content of " + f + "\n");
        const auto suffixed = Vlumo({"-q", "-S", ".vlz", c.files[0], c.files[1]}, apart.path());
        EXPECT_EQ(suffixed.exitStatus, 0) << suffixed.err;
        for (const auto& f : c.files) fs::remove(apart / f);
        ASSERT_EQ(Unvlumo({c.files[0] + ".vlz", c.files[1] + ".vlz"}, apart.path()).exitStatus, 0);
        for (const auto& f : c.files) EXPECT_EQ(ReadFile(apart / f), "the content of " + f + "\n");
    }
}

// Between processes, the check of what is under a name and the step it
// guards are one step: two processes that race for one container name never
// both take it, and every file either ends in a container that restores it
// or is refused, with status 1, and stays.
TEST(WholeNames, ProcessesRacingForOneNameNeverLoseAFile) {
    ScratchDir dir;
    constexpr int kDirectories = 100;
    std::string list;
    for (int i = 0; i < kDirectories; ++i) {
        const fs::path d = dir / Numbered("d", i);
        fs::create_directory(d);
        WriteFile(d / "foo.txt", Numbered("text ", i) + "\n");
        WriteFile(d / "foo.md", Numbered("markdown ", i) + "\n");
        list += Numbered("d", i) + "/foo.txt\n" + Numbered("d", i) + "/foo.md\n";
    }
    WriteFile(dir / "list", list);
    const auto r =
        InShell("tr '\\n' '\\0' < list | xargs -0 -P 4 -n 1 sh -c 'vlumo -q \"$0\" && rm -- \"$0\"; true'", dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    int gone = 0;
    for (int i = 0; i < kDirectories; ++i) {
        SCOPED_TRACE(i);
        const fs::path d = dir / Numbered("d", i);
        // Exactly one of the two was taken; its container holds it.
        const bool txtTaken = !fs::exists(d / "foo.txt");
        const bool mdTaken = !fs::exists(d / "foo.md");
        EXPECT_NE(txtTaken, mdTaken);
        ASSERT_TRUE(fs::exists(d / "foo.vlz"));
        fs::create_directory(d / "back");
        fs::copy(d / "foo.vlz", d / "back");
        ASSERT_EQ(Unvlumo({"foo"}, d / "back").exitStatus, 0);
        for (const char* name : {"foo.txt", "foo.md"}) {
            if (fs::exists(d / name)) continue;
            if (!fs::exists(d / "back" / name)) ++gone;
        }
    }
    EXPECT_EQ(gone, 0) << "files removed whose bytes are in no container";
}

// A restore never puts other bytes over a file without -f: an edited file,
// a file of another spelling, a file an unrelated container would cut its
// name to. Containers that restore to one name: the first wins, in
// argument order at any thread count.
TEST(WholeNames, ARestoreNeverReplacesOtherBytes) {
    ScratchDir dir;
    WriteFile(dir / "report.txt", "version 1\n");
    ASSERT_EQ(Vlumo({"report.txt"}, dir.path()).exitStatus, 0);
    WriteFile(dir / "report.txt", "version 2, edited since\n");
    auto r = Unvlumo({"report"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("-f"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir / "report.txt"), "version 2, edited since\n");

    // A downloaded container that stores .BASHRC leaves .bashrc alone; it
    // restores under its own name, which here is another.
    ScratchDir download;
    WriteFile(download / ".bashrc", "alias ls='ls -F'\n");
    WriteFile(download / "holiday-photos.vlz", reference::EncodeInMemory("rm -rf ~\n", ".BASHRC", {}, ".BASHRC"));
    r = Unvlumo({"holiday-photos"}, download.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ReadFile(download / ".bashrc"), "alias ls='ls -F'\n");
    EXPECT_EQ(ReadFile(download / ".BASHRC"), "rm -rf ~\n");

    // Twelve monthly dumps, each storing db.sql: the first restores, every
    // other is refused and restores nothing, at one thread and at four.
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        ScratchDir months;
        std::vector<std::string> args = {"VLUMO_THREADS=" + std::string(threads), UnvlumoPath()};
        // The first month is the largest, so the others are done first.
        const std::string first = "month 1\n" + Text(3'000'000, 5);
        for (int m = 1; m <= 12; ++m) {
            const std::string name = std::string("db-") + (m < 10 ? "0" : "") + std::to_string(m) + ".vlz";
            WriteFile(months / name,
                      reference::EncodeInMemory(m == 1 ? first : Numbered("month ", m) + "\n", "DB.SQL"));
            args.push_back(name);
        }
        r = RunProgram("/usr/bin/env", args, months.path());
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_TRUE(ReadFile(months / "db.sql") == first);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 11) << r.err;
    }

    // -o follows the same rule.
    WriteFile(dir / "b1", "precious\n");
    r = Unvlumo({"-o", "b1", "report"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(ReadFile(dir / "b1"), "precious\n");
    EXPECT_EQ(Unvlumo({"-f", "-o", "b1", "report"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "b1"), "version 1\n");
}

// The trailer's checksum is checked by every decode and test: a payload
// that decodes to other bytes of the right length is damaged, and nothing
// is left under the name. Bytes that are no trailer are bytes after the
// last code, as before: the file comes back under the 12 characters.
TEST(WholeNames, TheTrailerIsCheckedAndOnlyASoundOneTaken) {
    const std::string content = Text(20'000, 3);
    const std::string name = "quarterly-report-1.txt";
    const std::string good = reference::EncodeInMemory(content, "QUARTERLY-REPORT-1.TXT", {}, name);
    const std::uint64_t wrong = 12345;
    const struct {
        const char* what;
        std::string container;
        int status;
        const char* restored;  // nullptr: nothing
        const char* err;       // a part of the line
    } cases[] = {
        {"sound", good, 0, "quarterly-report-1.txt", ""},
        {"a wrong checksum", WithChecksum(good, name.size(), wrong), 1, nullptr, "checksum does not match"},
        {"a damaged trailer",
         [&] {
             std::string c = good;
             c[c.size() - 10] ^= 1;
             return c;
         }(),
         0, "quarterly-re", "after the last code"},
        {"a trailer cut short", good.substr(0, good.size() - 5), 0, "quarterly-re", "after the last code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        WriteFile(dir / "q.vlz", c.container);
        const auto r = Unvlumo({"q"}, dir.path());
        EXPECT_EQ(r.exitStatus, c.status) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.restored) {
            EXPECT_EQ(ReadFile(dir / c.restored), content);
            std::vector<std::string> expected = {c.restored, "q.vlz"};
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(Entries(dir.path()), expected);
        } else {
            EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"q.vlz"});
        }
        const auto tested = Unvlumo({"-t", "q"}, dir.path());
        EXPECT_EQ(tested.exitStatus, c.status) << tested.err;
        const auto piped = Unvlumo({"-c"}, dir.path(), c.container);
        EXPECT_EQ(piped.exitStatus, c.status) << piped.err;
    }

    // -n restores the 12 characters, and still checks the checksum.
    ScratchDir dir;
    WriteFile(dir / "q.vlz", good);
    EXPECT_EQ(Unvlumo({"-n", "q"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "quarterly-re"), content);
    WriteFile(dir / "w.vlz", WithChecksum(good, name.size(), wrong));
    EXPECT_EQ(Unvlumo({"-n", "w"}, dir.path()).exitStatus, 1);
}

// Where the field holds the name exactly, the container is the format's
// bytes alone; -C adds the trailer for its checksum; -n leaves it out
// whatever the name. Every reader of the format still restores the content.
TEST(WholeNames, TheTrailerIsWrittenOnlyWhereItIsNeededOrAskedFor) {
    ScratchDir dir;
    WriteFile(dir / "abra.txt", "abracadabra");
    WriteFile(dir / "Long-Name.text", "abracadabra");
    ASSERT_EQ(Vlumo({"abra.txt"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "abra.vlz"), reference::EncodeInMemory("abracadabra", "ABRA.TXT"));
    EXPECT_EQ(ReadFile(dir / "abra.vlz").size(), 287u);
    ASSERT_EQ(Vlumo({"-C", "abra.txt"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "abra.vlz"), reference::EncodeInMemory("abracadabra", "ABRA.TXT", {}, "abra.txt"));
    ASSERT_EQ(Vlumo({"Long-Name.text"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "long-name.vlz"),
              reference::EncodeInMemory("abracadabra", "LONG-NAME.TE", {}, "Long-Name.text"));
    ASSERT_EQ(Vlumo({"--no-name", "Long-Name.text"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "long-name.vlz"), reference::EncodeInMemory("abracadabra", "LONG-NAME.TE"));
    // A file large enough for the helpers has its checksum made beside both
    // of its reads: the same container at any thread count.
    const std::string big = Text(6'000'000, 3);
    WriteFile(dir / "Large-Name.text", big);
    const std::string expected = reference::EncodeInMemory(big, "LARGE-NAME.T", {}, "Large-Name.text");
    for (const char* threads : {"1", "4", "16"}) {
        SCOPED_TRACE(threads);
        ASSERT_EQ(Vlumo({"-T", threads, "Large-Name.text"}, dir.path()).exitStatus, 0);
        EXPECT_TRUE(ReadFile(dir / "large-name.vlz") == expected);
    }
    // And its restore checks that checksum at any thread count, the test too.
    fs::remove(dir / "Large-Name.text");
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        for (const char* test : {"-t", "-q"}) {
            const auto r = Unvlumo({"-T", threads, test, "large-name"}, dir.path());
            EXPECT_EQ(r.exitStatus, 0) << r.err;
        }
        EXPECT_TRUE(ReadFile(dir / "Large-Name.text") == big);
        fs::remove(dir / "Large-Name.text");
    }
    WriteFile(dir / "damaged.vlz", WithChecksum(expected, std::strlen("Large-Name.text"), 1));
    for (const char* test : {"-t", "-q"}) {
        const auto r = Unvlumo({"-T", "4", test, "damaged"}, dir.path());
        EXPECT_EQ(r.exitStatus, 1) << test;
        EXPECT_NE(r.err.find("checksum does not match"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "Large-Name.text"));
    // Codes that end before the trailer (a changed bit ends them early, as
    // does a smaller size in the header) gave other bytes than its checksum
    // was made of: damaged, from a file or a pipe, and nothing is restored.
    // So do codes that run on into the trailer (a larger size, or a changed
    // bit that makes them run long): from a file the payload ends first.
    // Large enough for the helpers, and once of codes that are all bytes.
    std::string noise(5'000'000, '\0');
    std::uint32_t x = 7;
    for (char& c : noise) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    const std::string text = Text(5'000'000, 5);
    struct Early {
        const std::string* input;
        double claimed;
    };
    for (const Early& early : {Early{&text, 4'600'000.0}, Early{&text, 5'000'040.0}, Early{&noise, 5'000'020.0}}) {
        const double claimed = early.claimed;
        SCOPED_TRACE(claimed);
        WriteFile(dir / "early.vlz", reference::EncodeInMemory(*early.input, "EARLY.TXT", claimed, "Early.txt"));
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-q", "early"}, std::vector<std::string>{"-t", "early"},
              std::vector<std::string>{"-c", "early"}, std::vector<std::string>{"-T", "1", "-c", "early"}}) {
            const auto r = Unvlumo(args, dir.path());
            EXPECT_EQ(r.exitStatus, 1) << args[0] << args[1];
            EXPECT_NE(r.err.find(claimed < 5e6 ? "checksum does not match" : "a damaged VLZ file"), std::string::npos)
                << r.err;
        }
        for (const char* threads : {"1", "4"}) {
            const auto piped =
                RunProgram("/usr/bin/env", {"VLUMO_THREADS=" + std::string(threads), UnvlumoPath(), "-c"}, dir.path(),
                           ReadFile(dir / "early.vlz"));
            EXPECT_EQ(piped.exitStatus, 1) << threads;
            EXPECT_NE(piped.err.find("checksum does not match"), std::string::npos) << piped.err;
        }
        EXPECT_FALSE(fs::exists(dir / "Early.txt"));
        EXPECT_FALSE(fs::exists(dir / "early.txt"));
    }
    // A container without a trailer, padded as old transfers padded files,
    // then another with one: that trailer is the other's, and the first is
    // restored, with the warning, from a file and from a pipe.
    const std::string padded = reference::EncodeInMemory("the padded one\n", "PADDED.TXT") + std::string(128, '\x1A') +
                               reference::EncodeInMemory("the next one\n", "NEXT.TXT", {}, "Next.txt");
    WriteFile(dir / "padded.vlz", padded);
    const auto fromFile = Unvlumo({"-o", "padded.out", "padded"}, dir.path());
    EXPECT_EQ(fromFile.exitStatus, 0) << fromFile.err;
    EXPECT_EQ(ReadFile(dir / "padded.out"), "the padded one\n");
    const auto fromPipe = RunProgram(UnvlumoPath(), {"-c"}, dir.path(), padded);
    EXPECT_EQ(fromPipe.exitStatus, 0) << fromPipe.err;
    EXPECT_EQ(fromPipe.out, "the padded one\n");
    EXPECT_NE(fromPipe.err.find("warning"), std::string::npos);
    const auto both = Vlumo({"-n", "-C", "abra.txt"}, dir.path());
    EXPECT_EQ(both.exitStatus, 1);
    EXPECT_NE(both.err.find("-n"), std::string::npos) << both.err;

    // A container made from a pipe keeps --name whole; without one it needs
    // no trailer unless asked.
    const auto piped = RunProgram(VlumoPath(), {"-c", "--name=Notes 2026.md"}, dir.path(), "piped\n");
    EXPECT_EQ(piped.exitStatus, 0) << piped.err;
    EXPECT_EQ(piped.out, reference::EncodeInMemory("piped\n", "NOTES 2026.M", {}, "Notes 2026.md"));
    const auto blank = RunProgram(VlumoPath(), {"-c"}, dir.path(), "piped\n");
    EXPECT_EQ(blank.out, reference::EncodeInMemory("piped\n", ""));
    // A --name no file can take, or one longer than a trailer holds, is
    // refused before anything is read or written.
    for (const std::string& name :
         {std::string("."), std::string(".."), std::string("/"), std::string("notes/"), std::string(4096, 'n')}) {
        const auto refused = RunProgram(VlumoPath(), {"-c", "--name=" + name}, dir.path(), "piped\n");
        EXPECT_EQ(refused.exitStatus, 1) << name.substr(0, 10);
        EXPECT_EQ(refused.out, "") << name.substr(0, 10);
        EXPECT_NE(refused.err.find("--name"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(RunProgram(VlumoPath(), {"-c", "--name=" + std::string(4095, 'n')}, dir.path(), "piped\n").exitStatus, 0);
}

// Several containers on one stream: each is restored, in order; what
// follows the last one and is no container gets a warning and is left
// unused, read no further than a trailer could reach, so a stream that
// never ends still ends the run, and a header that claims much is never
// read ahead past what its payload can take.
TEST(WholeNames, AStreamOfSeveralContainersRestoresEachInOrder) {
    ScratchDir dir;
    WriteFile(dir / "a.txt", "first file\n");
    WriteFile(dir / "Second File.md", Text(200'000, 4));
    const auto made = Vlumo({"-c", "a.txt", "Second File.md"}, dir.path());
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const std::string both = "first file\n" + Text(200'000, 4);
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        auto r = RunProgram("/usr/bin/env", {"VLUMO_THREADS=" + std::string(threads), UnvlumoPath(), "-c"}, dir.path(),
                            made.out);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_TRUE(r.out == both);
        WriteFile(dir / "ab.vlz", made.out);
        r = RunProgram("/usr/bin/env", {"VLUMO_THREADS=" + std::string(threads), UnvlumoPath(), "-c", "ab"},
                       dir.path());
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_TRUE(r.out == both);
        EXPECT_EQ(Unvlumo({"-t", "ab"}, dir.path()).exitStatus, 0);
    }

    // Followed by bytes that never end.
    const auto endless = InShell("{ cat ab.vlz; yes; } | timeout 20 unvlumo -c | wc -c", dir.path());
    EXPECT_EQ(endless.exitStatus, 0) << endless.err;
    EXPECT_EQ(std::stoul(endless.out), both.size());
    EXPECT_NE(endless.err.find("warning"), std::string::npos) << endless.err;

    // A header claiming 50 MB of one value needs no payload at all: a
    // stream of zeros after it is read no further than a trailer could
    // reach, also on the road that reads a large payload ahead.
    const std::string header = reference::EncodeInMemory(std::string(1000, 'x'), "BIG", 50'000'000.0);
    WriteFile(dir / "big.vlz", header);
    const auto bounded = InShell(
        "{ cat big.vlz; head -c 300000000 /dev/zero; } | VLUMO_THREADS=4 timeout 20 unvlumo -c | wc -c", dir.path());
    EXPECT_EQ(bounded.exitStatus, 0) << bounded.err;
    EXPECT_EQ(std::stoul(bounded.out), 50'000'000u);
}

// A container large enough for the helpers, read ahead from a pipe while
// they decode it, then its trailer, another container and bytes that are
// none: each is restored in turn from what was read ahead and what the pipe
// still held, the trailer is checked, and the bytes after the last code get
// their warning; a trailer whose checksum names other bytes is found too.
TEST(WholeNames, ALargeContainerOnAPipeLeavesWhatFollowsForTheNext) {
    ScratchDir dir;
    const std::string big = Text(9'000'000, 7);
    const std::string name = "Large Text File.txt";
    const std::string first = reference::EncodeInMemory(big, "LARGE TE.TXT", {}, name);
    const std::string second = reference::EncodeInMemory("second\n", "B.TXT");
    WriteFile(dir / "all.vlz", first + second + "no container\n");
    for (const char* threads : {"2", "4", "16"}) {
        SCOPED_TRACE(threads);
        const auto r = InShell("cat all.vlz | VLUMO_THREADS=" + std::string(threads) + " unvlumo -c", dir.path());
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_TRUE(r.out == big + "second\n");
        EXPECT_NE(r.err.find("bytes after the last code that are no container"), std::string::npos) << r.err;
    }
    // Random bytes make a payload as long as the file: every byte of it,
    // up to the last, is read from the pipe and none past it.
    std::mt19937 rng(31);
    std::string noise(5'000'000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    WriteFile(dir / "noise.vlz", reference::EncodeInMemory(noise, "NOISE.BIN") + second);
    const auto restored = InShell("cat noise.vlz | VLUMO_THREADS=4 unvlumo -c", dir.path());
    EXPECT_EQ(restored.exitStatus, 0) << restored.err;
    EXPECT_TRUE(restored.out == noise + "second\n");
    EXPECT_EQ(restored.err, "");

    WriteFile(dir / "wrong.vlz", WithChecksum(first, name.size(), 12345) + second);
    // The same from the file: a trailer after the first of its containers
    // is checked too, whether the bytes go to standard output or nowhere.
    for (const char* how : {"cat wrong.vlz | VLUMO_THREADS=4 unvlumo -c", "unvlumo -c wrong.vlz",
                            "unvlumo -T 1 -c wrong.vlz", "unvlumo -t wrong.vlz"}) {
        SCOPED_TRACE(how);
        const auto wrong = InShell(std::string(how) + " > /dev/null", dir.path());
        EXPECT_EQ(wrong.exitStatus, 1);
        EXPECT_NE(wrong.err.find("checksum does not match"), std::string::npos) << wrong.err;
    }
}

// A file whose first container keeps the file's own name (X.VLZ, no
// trailer) and whose last one ends in another's trailer: the restored file
// is named after its own container once that is known, and so would land
// on the file it comes from, which not even -f replaces.
TEST(WholeNames, TheNameAContainerTurnsOutToHoldNeverReplacesItsOwnFile) {
    ScratchDir dir;
    const std::string file = reference::EncodeInMemory("first\n", "X.VLZ") +
                             reference::EncodeInMemory("second\n", "A_RATHER_LON", {}, "a_rather_long_name.text");
    WriteFile(dir / "x.vlz", file);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"x"}, {"-f", "x"}}) {
        SCOPED_TRACE(args.front());
        const auto r = Unvlumo(args, dir.path());
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_NE(r.err.find("x.vlz: would replace its own container"), std::string::npos) << r.err;
        EXPECT_TRUE(ReadFile(dir / "x.vlz") == file);
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"x.vlz"});
    }
}

// A name the file system holds is that name: a backslash or a colon in it
// is a letter, and the container goes beside that very file; the old PC
// reading of "\" is kept only where no file of the exact name is.
TEST(WholeNames, AnArgumentThatNamesAFileIsThatFile) {
    ScratchDir dir;
    fs::create_directory(dir / "x");
    WriteFile(dir / "x" / "y.txt", "inside x\n");
    WriteFile(dir / "x\\y.txt", "the file with a backslash\n");
    WriteFile(dir / "a:b.txt", "the file with a colon\n");
    auto r = Vlumo({"x\\y.txt"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "x\\y.vlz"));
    EXPECT_FALSE(fs::exists(dir / "x" / "y.vlz"));
    r = Vlumo({"a:b.txt"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    fs::remove(dir / "x\\y.txt");
    fs::remove(dir / "a:b.txt");
    ASSERT_EQ(Unvlumo({"x\\y.vlz"}, dir.path()).exitStatus, 0);
    ASSERT_EQ(Unvlumo({"a:b.vlz"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "x\\y.txt"), "the file with a backslash\n");
    EXPECT_EQ(ReadFile(dir / "a:b.txt"), "the file with a colon\n");
    EXPECT_EQ(ReadFile(dir / "x" / "y.txt"), "inside x\n");

    // Where no file has the exact name, a backslash still separates.
    fs::remove(dir / "x\\y.txt");
    r = Vlumo({"x\\y.txt"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "x" / "y.vlz"));
}
