// The programs in Unix use, as a gzip or zstd user meets them: what batches
// say, how failures end, the exit status a script relies on, the options
// people type, standard input, and other people's files.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/side_screens/pseudo_terminal.h"
#include "tests/support/in_memory.h"
#include "tests/support/run_program.h"

using namespace testing_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

ProgramResult Vlumo(const std::vector<std::string>& args, const fs::path& cwd, const std::string& in = "") {
    return RunProgram(VlumoPath(), args, cwd, in);
}
ProgramResult Unvlumo(const std::vector<std::string>& args, const fs::path& cwd, const std::string& in = "") {
    return RunProgram(UnvlumoPath(), args, cwd, in);
}

std::string Numbered(std::string prefix, int i, const std::string& suffix) {
    return prefix.append(std::to_string(i)).append(suffix);
}

std::size_t Lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

const std::string kClosing = "\n\n(in Windows: you now can close this window)\n";

}  // namespace

// ---------------------------------------------------------------- batches

// Several files are a Unix command's batch: nothing said but what went
// wrong, unless -v asks for each file's line; the closing lines then come
// once. One file named with no option is the PC's run, lines and all.
TEST(UnixBatches, ABatchSaysNothingButItsFailuresUnlessAsked) {
    ScratchDir dir;
    for (int i = 0; i < 30; ++i)
        WriteFile(dir / Numbered("f", i, ".h"), std::string(200 + i, static_cast<char>('a' + i % 20)));
    std::vector<std::string> files;
    for (int i = 0; i < 30; ++i) files.push_back(Numbered("f", i, ".h"));

    auto r = Vlumo(files, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");

    std::vector<std::string> verbose = files;
    verbose.insert(verbose.begin(), "-v");
    r = Vlumo(verbose, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(Lines(r.out), files.size() + 3);
    EXPECT_TRUE(r.out.ends_with(kClosing)) << r.out;
    EXPECT_EQ(r.out.find("(in Windows"), r.out.rfind("(in Windows")) << "the closing lines once";
    for (const auto& f : files) EXPECT_NE(r.out.find("encoding " + f + " > "), std::string::npos) << f;

    const auto one = Vlumo({"f0.h"}, dir.path());
    EXPECT_EQ(one.out.substr(one.out.find('\n') + 1), kClosing);

    // Under -q not even a note or a warning; an error still is.
    WriteFile(dir / "padded.vlz", reference::EncodeInMemory("x", "PADDED.TXT") + "zz");
    r = Unvlumo({"padded"}, dir.path());
    EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
    r = Unvlumo({"-qf", "padded", "missing"}, dir.path());
    EXPECT_EQ(r.err, "unvlumo: missing.vlz: no such file\n");
}

// Each file's line is written whole, so programs side by side never mix
// inside a line; a refused run prints no progress line at all.
TEST(UnixBatches, LinesOfProgramsSideBySideNeverMix) {
    ScratchDir dir;
    std::string list;
    for (int i = 0; i < 200; ++i) {
        WriteFile(dir / Numbered("f", i, ".h"), std::string(2000 + i * 13, static_cast<char>('a' + i % 26)));
        list += Numbered("f", i, ".h\n");
    }
    WriteFile(dir / "list", list);
    const auto r = InShell("xargs -P 8 -n 1 vlumo < list", dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::istringstream lines(r.out);
    std::size_t progress = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.starts_with("(in Windows")) continue;
        ++progress;
        EXPECT_TRUE(line.starts_with("encoding ") && line.find(" rate:") != std::string::npos &&
                    line.find("encoding ", 1) == std::string::npos)
            << line;
    }
    EXPECT_EQ(progress, 200u);

    WriteFile(dir / "a.md", "markdown\n");
    WriteFile(dir / "a.txt", "text\n");
    ASSERT_EQ(Vlumo({"a.md"}, dir.path()).exitStatus, 0);
    const auto refused = Vlumo({"a.txt"}, dir.path());
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(Lines(refused.err), 1u);
}

// With data on standard output, only warnings and errors are said.
TEST(UnixBatches, DataOnStandardOutputComesAlone) {
    ScratchDir dir;
    WriteFile(dir / "a.txt", "alpha\n");
    WriteFile(dir / "b.txt", "beta\n");
    auto r = Vlumo({"-c", "a.txt", "b.txt"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    r = Unvlumo({"-c"}, dir.path(), r.out);
    EXPECT_EQ(r.out, "alpha\nbeta\n");
    EXPECT_EQ(r.err, "");
    // A file and standard input: the input's container is the data, and the
    // file's line goes to standard error.
    r = Vlumo({"-v", "a.txt", "-"}, dir.path(), "from the pipe\n");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, reference::EncodeInMemory("from the pipe\n", ""));
    EXPECT_TRUE(fs::exists(dir / "a.vlz"));
    EXPECT_EQ(r.err.rfind("encoding a.txt > a.vlz... rate:", 0), 0u) << r.err;
    EXPECT_EQ(Lines(r.err), 1u + Lines(kClosing)) << r.err;
}

// ---------------------------------------------------------------- failures

// In Unix use a failure is one line and waits for no key, also at a
// terminal; the PC's report with its key press is for one file named with
// no option.
TEST(UnixFailures, AFailureAtATerminalWaitsOnlyForAPcRun) {
    ScratchDir dir;
    WriteFile(dir / "c.vlz", reference::EncodeInMemory("content", "OUT.TXT"));
    fs::create_directory(dir / "out.txt");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-q", "c"}, {"c", "c"}, {"-v", "c"}, {"-f", "c"}}) {
        SCOPED_TRACE(args[0]);
        PseudoTerminalRun::Options options;
        options.inputFromTerminal = true;
        PseudoTerminalRun run(UnvlumoPath(), args, dir.path(), options);
        EXPECT_EQ(run.WaitForEnd(10s), 1) << run.Output();
        EXPECT_EQ(run.Output().find("Press any key"), std::string::npos) << run.Output();
        EXPECT_EQ(run.Output().find("Fatal error"), std::string::npos) << run.Output();
        EXPECT_NE(run.Output().find("unvlumo: out.txt: is a directory"), std::string::npos) << run.Output();
    }
    PseudoTerminalRun::Options options;
    options.inputFromTerminal = true;
    PseudoTerminalRun pc(UnvlumoPath(), {"c"}, dir.path(), options);
    for (int i = 0; i < 100 && pc.Output().find("Press any key") == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_NE(pc.Output().find("Fatal error: access denied: out.txt"), std::string::npos) << pc.Output();
    pc.Type("x");
    EXPECT_EQ(pc.WaitForEnd(10s), 1);
}

// ---------------------------------------------------------------- exit status

// A run that did nothing says so and fails; only the bare screen requests
// succeed.
TEST(UnixExitStatus, OnlyABareRequestSucceedsWithoutAFile) {
    ScratchDir dir;
    const std::string deep(60, 'd');
    for (const std::string& arg : {std::string("what?.tx"), std::string("report-??.txt"), std::string("c++.tx"),
                                   std::string(""), deep + "/missing.txt", std::string("a`b")}) {
        SCOPED_TRACE(arg);
        const auto r = Vlumo({arg}, dir.path());
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.err, "vlumo: " + (arg.empty() ? "''" : arg) + ": no such file\n");
    }
    const auto backup = Unvlumo({"backup~2"}, dir.path());
    EXPECT_EQ(backup.exitStatus, 1);
    EXPECT_EQ(backup.err, "unvlumo: backup~2: no such file\n");
    for (const char* bare : {"?", "/?"}) {
        EXPECT_EQ(Vlumo({bare}, dir.path()).exitStatus, 0) << bare;
        EXPECT_EQ(Unvlumo({bare}, dir.path()).exitStatus, 0) << bare;
    }
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{});
}

// Data for a closed standard output, and compressed data from a terminal,
// are refused; -c and -o name two places for one output.
TEST(UnixExitStatus, DataWithNowhereToGoOrComeFromIsRefused) {
    ScratchDir dir;
    WriteFile(dir / "f.txt", "the file\n");
    auto r = InShell("vlumo -c f.txt >&-", dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("standard output is closed"), std::string::npos) << r.err;
    r = InShell("vlumo < /dev/null >&- ; echo $?", dir.path());
    EXPECT_EQ(r.out, "1\n");
    r = InShell("vlumo -q <&- > e.vlz", dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("standard input is closed"), std::string::npos) << r.err;
    r = Vlumo({"-c", "-o", "x.vlz", "f.txt"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("-c and -o"), std::string::npos) << r.err;
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"e.vlz", "f.txt"}));

    for (const auto& [program, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {UnvlumoPath(), {"-c"}}, {VlumoPath(), {"-d"}}, {VlumoPath(), {"-dc"}}, {UnvlumoPath(), {"-"}}}) {
        SCOPED_TRACE(args[0]);
        PseudoTerminalRun::Options options;
        options.inputFromTerminal = true;
        PseudoTerminalRun run(program, args, dir.path(), options);
        EXPECT_EQ(run.WaitForEnd(10s), 1);
        EXPECT_NE(run.Output().find("compressed data is not read from a terminal"), std::string::npos) << run.Output();
        EXPECT_EQ(run.Output().find("\xE2\x95\x94"), std::string::npos) << "no help box";
    }
}

// ---------------------------------------------------------------- options

// The options a gzip user types: -d of the decoder (so tar -I unvlumo
// works), -t, -l, -1 to -9, -T, -v, long options cut short.
TEST(UnixOptions, TheOptionsPeopleTypeWork) {
    ScratchDir dir;
    WriteFile(dir / "Report-2026.csv", "a,b,c\n1,2,3\n");
    WriteFile(dir / "plain.txt", "plain\n");
    ASSERT_EQ(Vlumo({"-9", "-T", "2", "Report-2026.csv", "plain.txt"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(Vlumo({"-t", "report-2026.vlz", "plain"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(Unvlumo({"-dt", "plain"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(Vlumo({"--std", "plain.txt"}, dir.path()).out, ReadFile(dir / "plain.vlz"));

    const auto listing = Unvlumo({"-l", "report-2026", "plain"}, dir.path());
    EXPECT_EQ(listing.exitStatus, 0) << listing.err;
    const auto lines = Lines(listing.out);
    EXPECT_EQ(lines, 4u) << listing.out;  // a heading, two containers, their totals
    EXPECT_NE(listing.out.find(" yes   REPORT-2026. Report-2026.csv\n"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find(" no    PLAIN.TXT    plain.txt\n"), std::string::npos) << listing.out;
    // With -n it names the file as a restore with -n does: by the field.
    EXPECT_NE(Unvlumo({"-l", "-n", "report-2026"}, dir.path()).out.find(" yes   REPORT-2026. report-2026.\n"),
              std::string::npos);
    EXPECT_EQ(Vlumo({"-l", "plain"}, dir.path()).out, Unvlumo({"-l", "plain"}, dir.path()).out);
    // A name without a dot is looked for with .vlz, and a missing one is
    // named so, as a restore names it; a file of that bare name is no excuse.
    WriteFile(dir / "bare", "not looked at\n");
    for (const char* option : {"-l", "-t", "-c"}) {
        EXPECT_EQ(Unvlumo({option, "bare"}, dir.path()).err, "unvlumo: bare.vlz: no such file\n") << option;
        EXPECT_EQ(Unvlumo({option, "-S", ".x", "bare"}, dir.path()).err, "unvlumo: bare.x: no such file\n") << option;
    }
    std::filesystem::remove(dir / "bare");
    // From standard input a container keeps no name: it lists none, as
    // restoring it needs -c or -o.
    WriteFile(dir / "piped.vlz", Vlumo({"-c"}, dir.path(), "piped\n").out);
    EXPECT_NE(Unvlumo({"-l", "piped.vlz"}, dir.path()).out.find(" (none)\n"), std::string::npos);
    // A blank field with a trailer's name tests sound with -n as without:
    // restoring it would only need -c or -o.
    WriteFile(dir / "blank.vlz", reference::EncodeInMemory("x\n", "", std::nullopt, "Report-2026-long.csv"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-t", "blank.vlz"}, std::vector<std::string>{"-t", "-n", "blank.vlz"}}) {
        const auto tested = Unvlumo(args, dir.path());
        EXPECT_EQ(tested.exitStatus, 0) << args[1] << ": " << tested.err;
    }

    const auto bad = Vlumo({"-T", "0", "plain.txt"}, dir.path());
    EXPECT_EQ(bad.exitStatus, 1);
    EXPECT_NE(bad.err.find("-T takes a whole number"), std::string::npos) << bad.err;

    fs::create_directories(dir / "tree" / "sub");
    WriteFile(dir / "tree" / "one.txt", "one\n");
    WriteFile(dir / "tree" / "sub" / "two.txt", "two\n");
    const auto tar = InShell(
        "tar -I unvlumo -tf /dev/null 2>/dev/null; tar -I vlumo -cf t.tar.vlz tree && mkdir out && "
        "tar -I unvlumo -xf t.tar.vlz -C out && diff -r tree out/tree",
        dir.path());
    EXPECT_EQ(tar.exitStatus, 0) << tar.err;
}

// -S as gzip takes it, both ways: vlumo names each container after its
// file's whole name plus the suffix, and unvlumo finds a container by the
// name without it and takes the files that end in it from a tree.
TEST(UnixOptions, ASuffixNamesContainersBothWays) {
    ScratchDir dir;
    fs::create_directories(dir / "tree" / "sub");
    WriteFile(dir / "a.txt", "a\n");
    WriteFile(dir / "a.md", "not a.txt\n");
    WriteFile(dir / "tree" / "sub" / "b.c", "b\n");
    ASSERT_EQ(Vlumo({"-S", ".z", "a.txt", "a.md"}, dir.path()).exitStatus, 0);
    ASSERT_EQ(Vlumo({"-r", "--suffix=.z", "tree"}, dir.path()).exitStatus, 0);
    EXPECT_TRUE(fs::exists(dir / "a.txt.z") && fs::exists(dir / "a.md.z") && fs::exists(dir / "tree/sub/b.c.z"));
    for (const char* f : {"a.txt", "a.md", "tree/sub/b.c"}) fs::remove(dir / f);

    const auto restored = Unvlumo({"-S", ".z", "a.txt", "a.md.z"}, dir.path());
    EXPECT_EQ(restored.exitStatus, 0) << restored.err;
    EXPECT_EQ(ReadFile(dir / "a.txt"), "a\n");
    EXPECT_EQ(ReadFile(dir / "a.md"), "not a.txt\n");
    EXPECT_EQ(Unvlumo({"-r", "-S", ".z", "tree"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "tree/sub/b.c"), "b\n");
    const auto bad = Unvlumo({"--suffix=/z", "a.txt"}, dir.path());
    EXPECT_EQ(bad.exitStatus, 1);
    EXPECT_NE(bad.err.find("-S needs a suffix"), std::string::npos) << bad.err;
}

// vlumo holds no decoder: -d, -t and -l hand the process over to the
// unvlumo beside it, with the arguments, the descriptors and the standard
// input's place as they were; without one there, one line says so.
TEST(UnixOptions, VlumoHandsRestoringToTheUnvlumoBesideIt) {
    ScratchDir dir;
    fs::create_directory(dir / "both");
    fs::create_directory(dir / "alone");
    fs::copy_file(VlumoPath(), dir / "both" / "vlumo");
    fs::copy_file(UnvlumoPath(), dir / "both" / "unvlumo");
    fs::copy_file(VlumoPath(), dir / "alone" / "vlumo");
    WriteFile(dir / "a.txt", "hand over\n");
    ASSERT_EQ(Vlumo({"-q", "a.txt"}, dir.path()).exitStatus, 0);
    fs::remove(dir / "a.txt");

    const auto alone = RunProgram((dir / "alone" / "vlumo").string(), {"-d", "a.vlz"}, dir.path());
    EXPECT_EQ(alone.exitStatus, 1);
    EXPECT_EQ(alone.err, "vlumo: " + (dir / "alone" / "unvlumo").string() +
                             ": no such file (restoring, testing and listing are its work)\n");
    EXPECT_FALSE(fs::exists(dir / "a.txt"));

    const std::string both = (dir / "both" / "vlumo").string();
    const auto restored = RunProgram(both, {"-d", "a.vlz"}, dir.path());
    EXPECT_EQ(restored.exitStatus, 0) << restored.err;
    EXPECT_EQ(ReadFile(dir / "a.txt"), "hand over\n");
    EXPECT_EQ(RunProgram(both, {"-t", "a.vlz"}, dir.path()).exitStatus, 0);
    EXPECT_NE(RunProgram(both, {"-l", "a.vlz"}, dir.path()).out.find(" a.txt\n"), std::string::npos);
    // A standard output closed for vlumo is closed for unvlumo too, and
    // standard input is read from where it stands.
    const auto closed = InShell("'" + both + "' -dc a.vlz >&-", dir.path());
    EXPECT_EQ(closed.exitStatus, 1) << closed.err;
    EXPECT_NE(closed.err.find("unvlumo: "), std::string::npos) << closed.err;
    WriteFile(dir / "prefixed", "abc" + ReadFile(dir / "a.vlz"));
    const auto offset =
        InShell("{ dd bs=3 count=1 status=none >/dev/null; '" + both + "' -dc; } < prefixed", dir.path());
    EXPECT_EQ(offset.exitStatus, 0) << offset.err;
    EXPECT_EQ(offset.out, "hand over\n");
}

// -r works through a tree, each directory opened once from the one above;
// a directory without -r is skipped with one line, as gzip does.
TEST(UnixOptions, RecursiveRunsTakeATreeAndOnlyWithR) {
    ScratchDir dir;
    fs::create_directories(dir / "tree" / "a" / "b");
    WriteFile(dir / "tree" / "top.txt", "top\n");
    WriteFile(dir / "tree" / "a" / "mid.txt", "mid\n");
    WriteFile(dir / "tree" / "a" / "b" / "low.txt", "low\n");
    fs::create_symlink("/etc", dir / "tree" / "a" / "elsewhere");  // never followed

    // A name ending in a slash names a directory, as a shell completes it.
    const struct {
        bool encoder;
        std::vector<std::string> args;
        std::string err;
    } refused[] = {
        {true, {"tree"}, "vlumo: tree: is a directory (-r takes its files)\n"},
        {false, {"tree"}, "unvlumo: tree: is a directory (-r takes its files)\n"},
        {true, {"-q", "tree/", "tree/top.txt"}, "vlumo: tree/: is a directory (-r takes its files)\n"},
        {true, {"tree/top.txt/"}, "vlumo: tree/top.txt/: not a directory\n"},
        {false, {"nowhere/"}, "unvlumo: nowhere/: no such file\n"},
        {true, {"tree/."}, "vlumo: tree/.: is a directory (-r takes its files)\n"},
        {true, {"-r", "nowhere/."}, "vlumo: nowhere/.: no such file\n"},
    };
    for (const auto& c : refused) {
        const auto r = c.encoder ? Vlumo(c.args, dir.path()) : Unvlumo(c.args, dir.path());
        EXPECT_EQ(r.exitStatus, 1) << c.args.front();
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_TRUE(fs::exists(dir / "tree" / "top.vlz")) << "the file after a skipped directory is still done";
    fs::remove(dir / "tree" / "top.vlz");

    auto r = Vlumo({"-r", "tree/"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    for (const char* c : {"tree/top.vlz", "tree/a/mid.vlz", "tree/a/b/low.vlz"}) EXPECT_TRUE(fs::exists(dir / c)) << c;
    for (const char* f : {"tree/top.txt", "tree/a/mid.txt", "tree/a/b/low.txt"}) fs::remove(dir / f);
    r = Unvlumo({"-r", "--rm", "tree/"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "tree" / "a" / "b" / "low.txt"), "low\n");
    EXPECT_FALSE(fs::exists(dir / "tree" / "a" / "b" / "low.vlz")) << "--rm removes the container once restored";

    // "." and ".." name the directory itself, as they do for gzip -r.
    r = RunProgram(VlumoPath(), {"-r", "--rm", "."}, dir / "tree");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "tree" / "a" / "b" / "low.vlz"));
    r = RunProgram(UnvlumoPath(), {"-r", "--rm", "../.."}, dir / "tree" / "a" / "b");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "tree" / "a" / "b" / "low.txt"), "low\n");
    EXPECT_EQ(ReadFile(dir / "tree" / "top.txt"), "top\n");

    // A tree with nothing to take, empty or holding only a link, is done:
    // nothing to say, nothing made.
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / "links");
    fs::create_symlink("/etc", dir / "links" / "up");
    for (const char* tree : {"empty", "links"}) {
        for (const bool encoder : {true, false}) {
            SCOPED_TRACE(std::string(tree) + (encoder ? " vlumo" : " unvlumo"));
            r = encoder ? Vlumo({"-r", tree}, dir.path()) : Unvlumo({"-r", tree}, dir.path());
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.exitStatus, 0) << r.err;
            EXPECT_EQ(r.out + r.err, "");
        }
    }
    EXPECT_EQ(Entries(dir / "links"), std::vector<std::string>{"up"});
}

// --rm removes the input only once its container is in place, and never a
// file that failed or was refused.
TEST(UnixOptions, RemovingTheInputWaitsForItsResult) {
    ScratchDir dir;
    WriteFile(dir / "a.txt", "a\n");
    WriteFile(dir / "a.md", "md\n");
    WriteFile(dir / "b.txt", "b\n");
    auto r = Vlumo({"--rm", "a.txt", "a.md", "b.txt"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"a.md", "a.vlz", "b.vlz"}));
    EXPECT_NE(Vlumo({"--rm", "-c", "a.md"}, dir.path()).exitStatus, 0);
    EXPECT_TRUE(fs::exists(dir / "a.md"));

    // A file restores its first container only: a file that holds more
    // after it, or bytes that are no container (a cut trailer that held the
    // file's real name), is kept, with the reason, even with -q.
    const std::string first = reference::EncodeInMemory("first\n", "ONE.TXT");
    const std::string second = reference::EncodeInMemory("second\n", "TWO.TXT");
    const std::string named = reference::EncodeInMemory("named\n", "NAMED.TXT", std::nullopt, "Named.txt");
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> args;
        std::string line;
    };
    for (const Case& c : std::vector<Case>{
             {"two containers",
              first + second,
              {"-q", "--rm", "ab.vlz"},
              "unvlumo: ab.vlz: more containers follow the first, so it is kept (unvlumo -c restores them all)\n"},
             {"two containers, -o, named without .vlz",
              first + second,
              {"--rm", "-o", "out.txt", "ab"},
              "unvlumo: ab.vlz: more containers follow the first, so it is kept"},
             {"a cut trailer",
              named.substr(0, named.size() - 1),
              {"-q", "--rm", "ab.vlz"},
              "unvlumo: ab.vlz: 30 bytes after the last code are left unused, so it is kept\n"},
         }) {
        ScratchDir here;
        WriteFile(here / "ab.vlz", c.bytes);
        const auto kept = Unvlumo(c.args, here.path());
        EXPECT_EQ(kept.exitStatus, 1) << c.what;
        EXPECT_NE(kept.err.find(c.line), std::string::npos) << c.what << ": " << kept.err;
        EXPECT_TRUE(ReadFile(here / "ab.vlz") == c.bytes) << c.what;
    }
    // One container, with its trailer or without, all used: removed.
    for (const std::string& whole : {first, named}) {
        ScratchDir here;
        WriteFile(here / "ab.vlz", whole);
        EXPECT_EQ(Unvlumo({"--rm", "ab.vlz"}, here.path()).exitStatus, 0);
        EXPECT_FALSE(fs::exists(here / "ab.vlz"));
    }
}

// A FIFO (or a device, or a socket) in the way is never replaced, nor a link
// to one, not even with -f: `-o /dev/null` must not leave a file where every
// process writes. The line says -c writes into it; nothing opens it.
TEST(UnixOptions, NoForceReplacesAFifoOrALinkToOne) {
    ScratchDir dir;
    WriteFile(dir / "a.txt", "a\n");
    ASSERT_EQ(Vlumo({"-q", "-o", "a.bin", "a.txt"}, dir.path()).exitStatus, 0);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    fs::create_symlink("pipe", dir / "link");
    ASSERT_EQ(mkfifo((dir / "a.vlz").c_str(), 0644), 0);
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string line;
    };
    for (const Case& c : std::vector<Case>{
             {VlumoPath(), {"a.txt"}, "vlumo: a.vlz: is a device, FIFO or socket, and is never replaced, even with -f"},
             {VlumoPath(), {"-f", "a.txt"}, "vlumo: a.vlz: is a device, FIFO or socket"},
             {VlumoPath(), {"-f", "-o", "pipe", "a.txt"}, "(-c > pipe writes into it)"},
             {VlumoPath(), {"-o", "link", "a.txt"}, "vlumo: link: is a link to a device, FIFO or socket"},
             {VlumoPath(), {"-f", "-o", "link", "a.txt"}, "vlumo: link: is a link to a device, FIFO or socket"},
             {UnvlumoPath(), {"-o", "pipe", "a.bin"}, "unvlumo: pipe: is a device, FIFO or socket"},
             {UnvlumoPath(), {"-f", "-o", "pipe", "a.bin"}, "unvlumo: pipe: is a device, FIFO or socket"},
             {UnvlumoPath(), {"-f", "-o", "link", "a.bin"}, "unvlumo: link: is a link to a device, FIFO or socket"},
         }) {
        std::string what = c.program == VlumoPath() ? "vlumo" : "unvlumo";
        for (const std::string& a : c.args) what += " " + a;
        const auto r = RunProgram(c.program, c.args, dir.path());
        EXPECT_EQ(r.exitStatus, 1) << what;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << what << ": " << r.err;
        struct stat st {};
        for (const char* fifo : {"pipe", "a.vlz"}) {
            ASSERT_EQ(lstat((dir / fifo).c_str(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode)) << what << ": " << fifo;
        }
        ASSERT_EQ(lstat((dir / "link").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << what;
    }
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"a.bin", "a.txt", "a.vlz", "link", "pipe"}));
    // Nor a link to what the run has open as standard output (/dev/stdout,
    // where standard output is a file).
    fs::create_symlink("/proc/self/fd/1", dir / "out");
    for (const std::string& program : {VlumoPath(), UnvlumoPath()}) {
        const auto r = RunProgram(
            "/bin/sh",
            {"-c", "exec \"$0\" -f -o out \"$1\" > captured", program, program == VlumoPath() ? "a.txt" : "a.bin"},
            dir.path());
        EXPECT_EQ(r.exitStatus, 1) << program;
        EXPECT_NE(r.err.find(": out: is a link to a file this run has open as standard input, output or error"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(fs::is_symlink(dir / "out")) << program;
    }
    fs::remove(dir / "out");
    fs::remove(dir / "captured");
    // A link to a file is another matter: -f replaces the link.
    fs::create_symlink("a.txt", dir / "file-link");
    EXPECT_EQ(Unvlumo({"-q", "-f", "-o", "file-link", "a.bin"}, dir.path()).exitStatus, 0);
    EXPECT_FALSE(fs::is_symlink(dir / "file-link"));
    EXPECT_EQ(ReadFile(dir / "a.txt"), "a\n");
}

// ---------------------------------------------------------------- standard input

// Standard input is read from where it stands, and left where its bytes end:
// the runs in a row on one redirected file each read their own part.
TEST(UnixStandardInput, ReadersInARowEachReadTheirPart) {
    ScratchDir dir;
    WriteFile(dir / "data.csv", "header line\nrow 1\nrow 2\n");
    auto r = InShell("{ head -n 1 > hdr; vlumo > body.vlz; } < data.csv && unvlumo -c < body.vlz", dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "row 1\nrow 2\n");
    WriteFile(dir / "two.vlz", reference::EncodeInMemory("first\n", "A") + reference::EncodeInMemory("second\n", "B"));
    r = InShell("{ unvlumo -o one.out; unvlumo -c; } < two.vlz", dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "one.out"), "first\n");
    EXPECT_EQ(r.out, "second\n");
}

// A container made from standard input is new, a redirected file's too,
// with the mode the umask gives; TMPDIR that names no directory is no
// obstacle.
TEST(UnixStandardInput, StreamsMakeNewFiles) {
    ScratchDir dir;
    WriteFile(dir / "s.txt", "stream\n");
    fs::permissions(dir / "s.txt", fs::perms(0600));
    const auto r = InShell(
        "umask 022; vlumo --name=s.txt -o s.vlz < s.txt && TMPDIR=/no/such/dir cat s.txt | "
        "vlumo --name=t.txt -o t.vlz",
        dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat((dir / "s.vlz").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_TRUE(fs::exists(dir / "t.vlz"));
}

// ---------------------------------------------------------------- other people's files

// A link planted under a name is not followed without -f: no private file
// of the user's is read out through it, and no device is ever opened.
TEST(UnixPrivacy, ALinkIsFollowedOnlyWhenForced) {
    ScratchDir dir;
    WriteFile(dir / "private.txt", "the user's secret\n");
    fs::permissions(dir / "private.txt", fs::perms(0600));
    fs::create_directory(dir / "shared");
    fs::create_symlink(dir / "private.txt", dir / "shared" / "report.txt");
    fs::create_symlink("/dev/ptmx", dir / "shared" / "dev.txt");
    auto r = Vlumo({"-q", "shared/report.txt", "shared/dev.txt"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("shared/report.txt: is a symbolic link"), std::string::npos) << r.err;
    EXPECT_EQ(Entries(dir / "shared"), (std::vector<std::string>{"dev.txt", "report.txt"}));
    r = Vlumo({"-f", "shared/report.txt"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat((dir / "shared" / "report.vlz").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "no one reads it who could not read the link's target";

    // With --rm the link goes, both ways, and the file it names stays.
    fs::remove(dir / "shared" / "report.vlz");
    r = Vlumo({"-f", "--rm", "shared/report.txt"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(Entries(dir / "shared"), (std::vector<std::string>{"dev.txt", "report.vlz"}));
    fs::rename(dir / "shared" / "report.vlz", dir / "report.vlz");
    fs::create_symlink(dir / "report.vlz", dir / "shared" / "report.vlz");
    r = Unvlumo({"-f", "--rm", "shared/report"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(Entries(dir / "shared"), (std::vector<std::string>{"dev.txt", "report.txt"}));
    EXPECT_EQ(ReadFile(dir / "shared" / "report.txt"), "the user's secret\n");
    EXPECT_TRUE(fs::exists(dir / "report.vlz"));
    EXPECT_EQ(ReadFile(dir / "private.txt"), "the user's secret\n");
}

// An access list goes with the new file: the one user it lets read the
// source may read the container, and nobody else.
TEST(UnixPrivacy, AnAccessListGoesWithTheNewFile) {
    ScratchDir dir;
    WriteFile(dir / "shared.txt", "for one reader\n");
    fs::permissions(dir / "shared.txt", fs::perms(0600));
    // The kernel's form of "user::rw- user:65534:r-- group::--- mask::r-- other::---".
    const std::uint8_t list[] = {2,    0, 0, 0,                           // version 2
                                 1,    0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // user::rw-
                                 2,    0, 4, 0, 0xFE, 0xFF, 0,    0,      // user:65534:r--
                                 4,    0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // group::---
                                 0x10, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // mask::r--
                                 0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};  // other::---
    if (setxattr((dir / "shared.txt").c_str(), "system.posix_acl_access", list, sizeof list, 0) != 0)
        GTEST_SKIP() << "this file system keeps no access lists";
    ASSERT_EQ(Vlumo({"shared.txt"}, dir.path()).exitStatus, 0);
    std::vector<char> got(256);
    const ssize_t n = getxattr((dir / "shared.vlz").c_str(), "system.posix_acl_access", got.data(), got.size());
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof list));
    EXPECT_EQ(std::memcmp(got.data(), list, sizeof list), 0);
    fs::remove(dir / "shared.txt");
    ASSERT_EQ(Unvlumo({"shared"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(getxattr((dir / "shared.txt").c_str(), "system.posix_acl_access", got.data(), got.size()),
              static_cast<ssize_t>(sizeof list));

    // A list whose others may write, under -o and umask 022: the new file
    // keeps the named reader, and the umask still takes the others' write.
    WriteFile(dir / "wide.txt", "for all\n");
    std::uint8_t wide[sizeof list];
    std::memcpy(wide, list, sizeof list);
    wide[30] = 6;  // mask::rw-
    wide[38] = 6;  // other::rw-
    ASSERT_EQ(setxattr((dir / "wide.txt").c_str(), "system.posix_acl_access", wide, sizeof wide, 0), 0);
    const auto r = InShell("umask 022 && vlumo -o out.vlz wide.txt", dir.path());
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat((dir / "out.vlz").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_GT(getxattr((dir / "out.vlz").c_str(), "system.posix_acl_access", got.data(), got.size()), 0);

    // A directory whose default list lets another user read and write every
    // new file: a source with no list of its own gives new files none
    // either, both ways, so that user gains nothing the source withheld.
    const fs::path open = dir / "open";
    fs::create_directory(open);
    const std::uint8_t defaults[] = {2,    0, 0, 0,                           // version 2
                                     1,    0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // user::rw-
                                     2,    0, 6, 0, 0xFE, 0xFF, 0,    0,      // user:65534:rw-
                                     4,    0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // group::r--
                                     0x10, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // mask::rw-
                                     0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};  // other::---
    ASSERT_EQ(setxattr(open.c_str(), "system.posix_acl_default", defaults, sizeof defaults, 0), 0);
    // A private source too: its new file holds no list a later chmod opens.
    for (const unsigned mode : {0640u, 0600u}) {
        WriteFile(dir / "secret.txt", "for the group only\n");
        fs::permissions(dir / "secret.txt", fs::perms(mode));
        fs::rename(dir / "secret.txt", open / "secret.txt");  // a move keeps it without a list
        ASSERT_EQ(Vlumo({"-f", "secret.txt"}, open).exitStatus, 0);
        fs::remove(open / "secret.txt");
        ASSERT_EQ(Unvlumo({"secret"}, open).exitStatus, 0);
        for (const char* made : {"secret.vlz", "secret.txt"}) {
            errno = 0;
            EXPECT_EQ(getxattr((open / made).c_str(), "system.posix_acl_access", got.data(), got.size()), -1)
                << made << " " << mode;
            EXPECT_EQ(errno, ENODATA) << made << " " << mode;
            ASSERT_EQ(stat((open / made).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, mode) << made;
        }
        fs::remove(open / "secret.txt");
    }
}

// A run that one thread could finish never fails for want of helpers: the
// default thread count fits the descriptors the process may open.
// A tree of more directories than the soft limit of open files lets a run
// hold is done whole where the hard limit allows them, both ways.
TEST(UnixPrivacy, ATreeOfMoreDirectoriesThanTheSoftLimitIsDoneWhole) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 1024)
        GTEST_SKIP() << "the hard limit of open files is below 1,024 here";
    ScratchDir dir;
    for (int i = 0; i < 300; ++i) {
        fs::create_directories(dir / "tree" / Numbered("d", i, "") / "sub");
        WriteFile(dir / "tree" / Numbered("d", i, "") / "sub" / "f.txt", std::string(100 + i, 'y'));
    }
    const auto r =
        InShell("ulimit -S -n 64; vlumo -q -r --rm tree && ulimit -S -n 64 && unvlumo -q -r --rm tree", dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(ReadFile(dir / "tree" / Numbered("d", i, "") / "sub" / "f.txt"), std::string(100 + i, 'y')) << i;
}

TEST(UnixPrivacy, FewDescriptorsStillDoEveryFile) {
    ScratchDir dir;
    std::string names;
    for (int i = 0; i < 100; ++i) {
        WriteFile(dir / Numbered("f", i, ".txt"), std::string(500 + i, 'x'));
        names += Numbered(" f", i, ".txt");
    }
    const auto r =
        InShell("ulimit -n 24; vlumo -q" + names + " && ulimit -n 24 && rm f*.txt && unvlumo -q f*.vlz", dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ReadFile(dir / Numbered("f", i, ".txt")), std::string(500 + i, 'x'));
}
