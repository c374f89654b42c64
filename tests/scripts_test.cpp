// The programs in scripts and pipelines, used with the habits people bring
// from other compressors: loops that remove what was encoded, names of every
// kind, many files at once, standard input and output, tar.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/in_memory.h"
#include "tests/support/run_program.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::string Container(const std::string& bytes, const std::string& stored) {
    return reference::EncodeInMemory(bytes, stored);
}

}  // namespace

// `for f in report.*; do vlumo "$f" && rm "$f"; done`: each file of the
// loop either gets its container or stays; none is lost to another's.
TEST(Scripts, ALoopThatRemovesWhatWasEncodedLosesNothing) {
    ScratchDir dir;
    WriteFile(dir / "report.txt", "the text\n");
    WriteFile(dir / "report.md", "# the notes\n");
    WriteFile(dir / "report.tar.gz", "not really a tar\n");
    const auto loop = InShell("for f in report.*; do vlumo \"$f\" && rm \"$f\"; done", dir.path());
    // The first in the shell's order is encoded and removed; the others are
    // refused with one line each, and stay.
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"report.tar.gz", "report.txt", "report.vlz"}));
    EXPECT_EQ(ReadFile(dir / "report.vlz"), Container("# the notes\n", "REPORT.MD"));
    EXPECT_NE(loop.err.find("vlumo: report.txt: report.vlz holds another file, report.md, and is kept (-f "
                            "replaces it; -S .vlz names each container after its file's whole name)"),
              std::string::npos)
        << loop.err;
    // The same file again brings its container up to date; -o keeps the
    // other beside it; -f replaces whatever is there.
    WriteFile(dir / "report.md", "# newer notes\n");
    EXPECT_EQ(RunProgram(VlumoPath(), {"report.md"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "report.vlz"), Container("# newer notes\n", "REPORT.MD"));
    EXPECT_EQ(RunProgram(VlumoPath(), {"-o", "report-txt.vlz", "report.txt"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "report-txt.vlz"), Container("the text\n", "REPORT.TXT"));
    WriteFile(dir / "junk.vlz", "no container");
    WriteFile(dir / "junk.txt", "j\n");
    const auto refused = RunProgram(VlumoPath(), {"junk.txt"}, dir.path());
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.err, "vlumo: junk.txt: junk.vlz is no VLZ container, and is kept (-f replaces it)\n");
    EXPECT_EQ(ReadFile(dir / "junk.vlz"), "no container");
    EXPECT_EQ(RunProgram(VlumoPath(), {"-f", "junk.txt"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "junk.vlz"), Container("j\n", "JUNK.TXT"));
}

// A name that reaches a file is that file, whatever it holds; the screens
// answer the same characters only where no file is named.
TEST(Scripts, ANameThatReachesAFileIsThatFile) {
    const struct {
        const char* name;
        const char* container;
    } names[] = {
        {"what?.txt", "what?.vlz"}, {"c++.txt", "c++.vlz"},         {"libfoo_1.2+dfsg-1_amd64.deb", "libfoo_1.vlz"},
        {"a`b.txt", "a`b.vlz"},     {"notes~1.txt", "notes~1.vlz"}, {" a.txt", " a.vlz"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        ScratchDir dir;
        WriteFile(dir / n.name, "content\n");
        WriteFile(dir / "a.txt", "another file\n");
        const auto run = RunProgram(VlumoPath(), {n.name}, dir.path());
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        ASSERT_TRUE(fs::exists(dir / n.container));
        fs::remove(dir / n.name);
        const std::string stem = std::string(n.container).substr(0, std::string(n.container).size() - 4);
        const auto back = RunProgram(UnvlumoPath(), {stem}, dir.path());
        EXPECT_EQ(back.exitStatus, 0) << back.err;
        EXPECT_EQ(ReadFile(dir / "a.txt"), "another file\n");
    }
    // Where no such file is, the same arguments name no file, and say so,
    // with the help box they meant at a PC's prompt (the listing only at a
    // terminal).
    ScratchDir dir;
    const auto shown = RunProgram(VlumoPath(), {"what?.txt"}, dir.path());
    EXPECT_NE(shown.out.find("\xE2\x95\x94"), std::string::npos);
    EXPECT_EQ(shown.exitStatus, 1);
    EXPECT_EQ(shown.err, "vlumo: what?.txt: no such file\n");
    const auto listing = RunProgram(VlumoPath(), {"a`b.txt"}, dir.path());
    EXPECT_EQ(listing.exitStatus, 1);
    EXPECT_EQ(listing.out, "");
    EXPECT_EQ(listing.err, "vlumo: a`b.txt: no such file\n");
    // A control character is no part of a name anyone means: refused, and
    // nothing of its name is encoded.
    WriteFile(dir / "a.txt", "a\n");
    for (const std::string& bad : {std::string("a.txt\rjunk"), std::string("b\x7f.txt"), std::string("\x1b[2J")}) {
        const auto r = RunProgram(VlumoPath(), {bad}, dir.path());
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("holds a control character"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"a.txt"});
    // A directory is no file: beside directories named "?" and "?.vlz", "?"
    // is still the help box, for both programs.
    fs::create_directory(dir / "?");
    fs::create_directory(dir / "?.vlz");
    for (const std::string& program : {VlumoPath(), UnvlumoPath()}) {
        SCOPED_TRACE(program);
        const auto help = RunProgram(program, {"?"}, dir.path());
        EXPECT_EQ(help.exitStatus, 0) << help.err;
        EXPECT_EQ(help.err, "");
        EXPECT_NE(help.out.find("\xE2\x95\x94"), std::string::npos) << help.out;
    }
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"?", "?.vlz", "a.txt"}));
}

// Absolute paths, "$PWD/f" and find -exec give paths far longer than the 45
// characters of a PC's command tail.
TEST(Scripts, ALongPathIsAFileLikeAnyOther) {
    ScratchDir dir;
    fs::path deep = dir.path();
    for (int i = 0; i < 8; ++i) deep /= "a-rather-long-directory-name-" + std::to_string(i);
    fs::create_directories(deep);
    WriteFile(deep / "server.log", "log\n");
    const std::string path = (deep / "server.log").string();
    ASSERT_GT(path.size(), 200u);
    const auto r = RunProgram(VlumoPath(), {path}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ReadFile(deep / "server.vlz"), Container("log\n", "SERVER.LOG"));
    fs::remove(deep / "server.log");
    EXPECT_EQ(RunProgram(UnvlumoPath(), {(deep / "server").string()}, dir.path()).exitStatus, 0);
    EXPECT_EQ(ReadFile(deep / "server.log"), "log\n");
    // One that names no file still shows the help box, and fails.
    const auto none = RunProgram(VlumoPath(), {(deep / "missing.log").string()}, dir.path());
    EXPECT_EQ(none.exitStatus, 1);
}

// Many files in one run: each as its own run would make it, in the order
// given, going on after one that fails.
TEST(Scripts, ManyFilesInOneRunAreEachTheirOwnRun) {
    ScratchDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        std::string name = "f";
        name += std::to_string(i);
        name += ".log";
        WriteFile(dir / name, std::string(100 + i * 37, static_cast<char>('a' + i % 26)) + "\n");
        names.push_back(name);
    }
    std::vector<std::string> args = names;
    args.insert(args.begin() + 20, "missing.log");
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        setenv("VLUMO_THREADS", threads, 1);
        const auto quiet = RunProgram(VlumoPath(), args, dir.path());
        std::vector<std::string> verbose = args;
        verbose.insert(verbose.begin(), "-v");
        const auto r = RunProgram(VlumoPath(), verbose, dir.path());
        unsetenv("VLUMO_THREADS");
        // As gzip: nothing but the failure, unless asked.
        EXPECT_EQ(quiet.exitStatus, 1);
        EXPECT_EQ(quiet.out, "");
        EXPECT_EQ(quiet.err, "vlumo: missing.log: no such file\n");
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.err, "vlumo: missing.log: no such file\n");
        // The lines of each file, in the order of the arguments, each as its
        // own run says it; the closing lines once.
        std::string expected;
        for (const std::string& a : args) {
            if (a == "missing.log") continue;
            const auto one = RunProgram(VlumoPath(), {a}, dir.path());
            expected += one.out.substr(0, one.out.find('\n') + 1);
        }
        expected += "\n\n(in Windows: you now can close this window)\n";
        EXPECT_EQ(r.out, expected);
        for (const std::string& n : names) {
            std::string stored = n;
            for (char& c : stored) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_TRUE(ReadFile(dir / (n.substr(0, n.find('.')) + ".vlz")) == Container(ReadFile(dir / n), stored))
                << n;
        }
    }
}

// The stream forms: a filter, "-", --name, -d, and tar's -I.
TEST(Scripts, StreamsAndTarWorkBothWays) {
    ScratchDir dir;
    std::string text;
    for (int i = 1; i <= 100000; ++i) text += std::to_string(i) + "\n";
    WriteFile(dir / "numbers.txt", text);
    // A filter gives the container the same bytes give from a file of that
    // stored name; blank without --name.
    const auto filter =
        InShell("seq 100000 | vlumo > s.vlz && vlumo --name numbers.txt < numbers.txt > n.vlz", dir.path());
    EXPECT_EQ(filter.exitStatus, 0) << filter.err;
    EXPECT_EQ(filter.err, "");
    EXPECT_EQ(ReadFile(dir / "s.vlz"), Container(text, ""));
    const auto named = RunProgram(VlumoPath(), {"-c", "numbers.txt"}, dir.path());
    EXPECT_EQ(ReadFile(dir / "n.vlz"), named.out);
    const auto pipeNamed = InShell("cat numbers.txt | vlumo --name numbers.txt -", dir.path());
    EXPECT_EQ(pipeNamed.out, named.out);
    // Standard input that is neither a file nor a pipe (/dev/null, a device)
    // is copied aside by plain reads: here the container of no bytes, its
    // header and table alone.
    for (const auto& [script, stored] : {std::pair{"vlumo -c < /dev/null", ""}, std::pair{"vlumo < /dev/null", ""},
                                         std::pair{"vlumo --name=e.txt - < /dev/null", "E.TXT"}}) {
        SCOPED_TRACE(script);
        const auto r = InShell(script, dir.path());
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out.size(), 284u);
        EXPECT_TRUE(r.out == Container("", stored));
    }
    // Back: from a pipe, from a file on standard input, through vlumo -d.
    for (const char* script :
         {"cat s.vlz | unvlumo -c -", "unvlumo < s.vlz", "vlumo -d < s.vlz", "cat s.vlz | vlumo -dc"}) {
        SCOPED_TRACE(script);
        const auto r = InShell(script, dir.path());
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_TRUE(r.out == text);
    }
    // A blank stored name names no file: unvlumo says how to restore it.
    const auto blank = RunProgram(UnvlumoPath(), {"s"}, dir.path());
    EXPECT_EQ(blank.exitStatus, 1);
    EXPECT_NE(blank.err.find("keeps no file name"), std::string::npos) << blank.err;
    EXPECT_NE(blank.err.find("unvlumo -o FILE"), std::string::npos) << blank.err;
    EXPECT_EQ(RunProgram(UnvlumoPath(), {"-o", "back.txt", "s"}, dir.path()).exitStatus, 0);
    EXPECT_TRUE(ReadFile(dir / "back.txt") == text);
    // A container cut short in a pipe is refused as a short file is.
    const std::string whole = ReadFile(dir / "s.vlz");
    WriteFile(dir / "cut.vlz", whole.substr(0, whole.size() / 2));
    const auto cutPipe = InShell("cat cut.vlz | unvlumo -c - > /dev/null", dir.path());
    const auto cutFile = InShell("unvlumo -c cut > /dev/null", dir.path());
    EXPECT_EQ(cutPipe.exitStatus, 1);
    EXPECT_EQ(cutFile.exitStatus, 1);
    EXPECT_NE(cutPipe.err.find("a damaged VLZ file (its payload ends before the last code)"), std::string::npos)
        << cutPipe.err;

    // tar, both ways.
    fs::create_directories(dir / "tree" / "sub");
    WriteFile(dir / "tree" / "a.txt", text);
    WriteFile(dir / "tree" / "sub" / "b.txt", "bee\n");
    const auto tar = InShell(
        "tar -I vlumo -cf x.tar.vlz tree && mkdir out && tar -I vlumo -xf x.tar.vlz -C out && diff -r tree out/tree",
        dir.path());
    EXPECT_EQ(tar.exitStatus, 0) << tar.out << tar.err;
}

// Refusals of what a command line cannot mean: one line on standard error,
// exit 1, nothing written, the inputs as they were.
TEST(Scripts, BadOptionUseIsRefusedAndTouchesNothing) {
    ScratchDir dir;
    WriteFile(dir / "a.txt", "a\n");
    WriteFile(dir / "b.txt", "b\n");
    WriteFile(dir / "c.vlz", Container("c\n", "C.TXT"));
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"-o", "x.vlz", "a.txt", "b.txt"}, "-o names one output, but 2 files were given"},
        {{"-x", "a.txt"}, "unknown option"},
        {{"-c", "-o", "x.vlz", "a.txt"}, "-c and -o name two places"},
        {{"-n", "-C", "a.txt"}, "-n leaves the name trailer out"},
        {{"--stdout=1", "a.txt"}, "--stdout"},
        {{"-o"}, "-o"},
        // The name a container keeps is for encoding; restoring has none to give.
        {{"-d", "--name=b.txt", "c.vlz"}, "--name"},
        {{"--name", "b.txt", "-d", "c"}, "--name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const auto r = RunProgram(VlumoPath(), c.args, dir.path());
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"a.txt", "b.txt", "c.vlz"}));
    }
    // Errors where scripts look for them: standard output may go nowhere.
    const auto missing = InShell("vlumo missing.txt > /dev/null", dir.path());
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_EQ(missing.err, "vlumo: missing.txt: no such file\n");
    // -q keeps the errors and nothing else; -k is accepted (inputs stay anyway).
    const auto quiet = RunProgram(VlumoPath(), {"-qk", "a.txt", "missing.txt"}, dir.path());
    EXPECT_EQ(quiet.exitStatus, 1);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "vlumo: missing.txt: no such file\n");
    EXPECT_EQ(ReadFile(dir / "a.vlz"), Container("a\n", "A.TXT"));
    EXPECT_EQ(ReadFile(dir / "a.txt"), "a\n");
}
