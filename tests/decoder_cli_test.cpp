// unvlumo as a user meets it, and both programs together: the real programs
// run in a fresh directory; containers are made by vlumo or, when damaged on
// purpose, assembled byte by byte.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "encoder/container.h"
#include "host/cp437.h"
#include "tests/side_screens/pseudo_terminal.h"
#include "tests/support/in_memory.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string kInvalid = "This is an invalid VLZ file!\n";

ProgramResult Unvlumo(const std::vector<std::string>& args, const fs::path& cwd, const std::string& in = "") {
    return RunProgram(UnvlumoPath(), args, cwd, in);
}
ProgramResult Vlumo(const std::vector<std::string>& args, const fs::path& cwd) {
    return RunProgram(VlumoPath(), args, cwd);
}

// A container as the writer makes it for `input`, with any stored name and
// size put into its header.
std::string Container(const std::string& input, std::string_view storedName, double size) {
    return reference::EncodeInMemory(input, storedName, size);
}
std::string Container(const std::string& input, std::string_view storedName) {
    return Container(input, storedName, static_cast<double>(input.size()));
}

std::string WithSize(std::string container, double size) {
    std::memcpy(container.data() + 20, &size, 8);
    return container;
}

std::string SampleText(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s.push_back(rng() % 7 == 0 ? ' ' : static_cast<char>('a' + rng() % 26));
    return s;
}

// ---------------------------------------------------------------- help box

TEST(UnvlumoHelpBox, SharesTheEncodersFrameWithItsOwnLines) {
    ScratchDir dir;
    const auto encoder = Cp437Lines(Vlumo({"/?"}, dir.path()).out);
    ASSERT_EQ(encoder.size(), 17u);
    const std::string p46(46, 'x');
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/?"}, {"?"}, {"x?y"}, {"~?"}, {"?~"}, {p46}, {"   "}, {p46 + "~"}}) {
        const std::string what = args[0];
        const auto r = Unvlumo(args, dir.path());
        // Only the bare requests succeed; a name that merely holds their
        // character, or is too long, names no file, which one line says.
        const bool bare = what == "/?" || what == "?";
        EXPECT_EQ(r.exitStatus, bare ? 0 : 1) << what;
        EXPECT_EQ(r.err, bare ? "" : "unvlumo: " + what + ": no such file\n") << what;
        const auto lines = Cp437Lines(r.out);
        ASSERT_EQ(lines.size(), 17u) << what;
        for (std::size_t i = 0; i < 17; ++i) EXPECT_EQ(lines[i].size(), 50u) << what << ", line " << i + 1;
        for (const int same : {1, 2, 4, 5, 6, 7, 10, 11, 13, 17})
            EXPECT_EQ(lines[same - 1], encoder[same - 1]) << what << ", line " << same;
        EXPECT_NE(lines[2], encoder[2]) << "its own credit line";
        EXPECT_EQ(lines[2].front(), '\xBA');
        EXPECT_EQ(lines[2].back(), '\xBA');
        const std::vector<std::pair<int, std::string>> own = {
            {8, " vlumo [filename] ------- shrink a file         "},
            {9, " unvlumo [filename] ----- unshrink a file       "},
            {12, " vlumo [~] -------------- about vlumo           "},
            {14, " drag and drop the file to:  vlumo (shrink)     "},
            {15, "                           unvlumo (unshrink)   "},
            {16, "(vlz;v1.1)                                      "},
        };
        for (const auto& [line, inner] : own)
            EXPECT_EQ(lines[line - 1], "\xBA" + inner + "\xBA") << what << ", line " << line;
    }
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{});
}

// With no argument the help box is for a person at a prompt; standard input
// on a pipe makes the run a filter instead.
TEST(UnvlumoHelpBox, ABareUnvlumoAtATerminalShowsItAndOnAPipeIsAFilter) {
    ScratchDir dir;
    PseudoTerminalRun::Options options;
    options.inputFromTerminal = true;
    PseudoTerminalRun run(UnvlumoPath(), {}, dir.path(), options);
    ASSERT_EQ(run.WaitForEnd(std::chrono::seconds(20)), 0);
    std::string shown = run.Output();
    std::erase(shown, '\r');  // the terminal ends its lines with CR LF
    const auto expected = Unvlumo({"/?"}, dir.path());
    ASSERT_EQ(Cp437Lines(expected.out).size(), 17u);
    EXPECT_EQ(shown, expected.out);

    const auto filtered = Unvlumo({}, dir.path(), Container("abracadabra", "ABRA.TXT"));
    EXPECT_EQ(filtered.exitStatus, 0) << filtered.err;
    EXPECT_EQ(filtered.err, "");
    EXPECT_EQ(filtered.out, "abracadabra");
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{});
}

// A tilde selects the favourites screen only in an argument that names no
// container: a container whose name holds one is decoded.
TEST(UnvlumoDispatch, TildeSelectsFavouritesAndFortyFiveCharactersAreAName) {
    ScratchDir dir;
    fs::create_directories(dir / "progra~1");
    WriteFile(dir / "progra~1" / "x.vlz", Container("abc", "X.TXT"));
    for (const auto& [arg, help] :
         std::vector<std::pair<const char*, bool>>{{"~", false}, {"progra~1/y", false}, {"progra~1/x?", true}}) {
        const auto r = Unvlumo({arg}, dir.path(), "\n");
        EXPECT_EQ(r.out.find("decoding"), std::string::npos) << arg;
        EXPECT_EQ(r.out.find("\xE2\x95\x94") == 0, help) << arg;
    }
    EXPECT_FALSE(fs::exists(dir / "progra~1" / "x.txt"));
    const auto decoded = Unvlumo({"progra~1/x"}, dir.path(), "\n");
    EXPECT_EQ(decoded.exitStatus, 0) << decoded.err;
    EXPECT_EQ(decoded.out, "decoding progra~1/x.vlz > x.txt...\ndone!\n");
    EXPECT_EQ(ReadFile(dir / "progra~1" / "x.txt"), "abc");

    const std::string p45 = "abcdefghij/abcdefghij/abcdefghij/abcdefgh.vlz";
    ASSERT_EQ(p45.size(), 45u);
    fs::create_directories((dir / p45).parent_path());
    WriteFile(dir / p45, Container("forty-five", "F.TXT"));
    const auto r = Unvlumo({p45}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "abcdefghij/abcdefghij/abcdefghij/f.txt"), "forty-five");
}

// ---------------------------------------------------------------- decoding

TEST(UnvlumoDecoding, ProgressLineNamesAndPlaces) {
    struct Case {
        const char* cwd;        // relative to the scratch directory
        const char* container;  // where it lies, relative to the scratch directory
        const char* stored;
        const char* arg;
        const char* out;
        const char* restored;
    };
    const std::vector<Case> cases = {
        {".", "abra.vlz", "ABRA.TXT", "abra", "decoding abra.vlz > abra.txt...\ndone!\n", "abra.txt"},
        {".", "abra.vlz", "ABRA.TXT", "ABRA.VLZ", "decoding abra.vlz > abra.txt...\ndone!\n", "abra.txt"},
        {".", "doc/readme.vlz", "README.TXT", "DOC\\README", "decoding doc\\readme.vlz > readme.txt...\ndone!\n",
         "doc/readme.txt"},
        {"work", "backup/report.vlz", "REPORT.TXT", "../backup/report",
         "decoding ../backup/report.vlz > report.txt...\ndone!\n", "backup/report.txt"},
        {".", "dir.old/x.vlz", "X.TXT", "dir.old/x", "decoding dir.old/x.vlz > x.txt...\ndone!\n", "dir.old/x.txt"},
        // A stored name's directory part never moves the file out of the
        // container's directory, and the line shows only where it goes.
        {".", "sub/c.vlz", "..\\X.TXT", "sub/c", "decoding sub/c.vlz > x.txt...\ndone!\n", "sub/x.txt"},
        {".", "sub/c.vlz", "C:X.TXT", "sub/c", "decoding sub/c.vlz > x.txt...\ndone!\n", "sub/x.txt"},
        {".", "sub/c.vlz", "A/B.TXT", "sub/c", "decoding sub/c.vlz > b.txt...\ndone!\n", "sub/b.txt"},
        {".", "n.vlz", "NAME", "n", "decoding n.vlz > name...\ndone!\n", "name"},
        // The file is created under the name the line shows.
        {".", "l.vlz", "LONGFILENAME", "l", "decoding l.vlz > longfilename...\ndone!\n", "longfilename"},
        {".", "h.vlz", "INDEX.HTML", "h", "decoding h.vlz > index.html...\ndone!\n", "index.html"},
        {".", "t.vlz", "BACKUP.TAR.G", "t", "decoding t.vlz > backup.tar.g...\ndone!\n", "backup.tar.g"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        for (const char* sub : {"doc", "work", "backup", "dir.old", "sub"}) fs::create_directory(dir / sub);
        const std::string content = "restored from " + std::string(c.container);
        WriteFile(dir / c.container, Container(content, c.stored));
        const auto r = Unvlumo({c.arg}, dir / c.cwd);
        EXPECT_EQ(r.exitStatus, 0) << c.arg << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.arg;
        EXPECT_EQ(ReadFile(dir / c.restored), content) << c.arg;
        EXPECT_FALSE(fs::exists(dir / "x.txt") || fs::exists(dir / "b.txt")) << c.arg << ": nothing outside";
        ExpectNoTemporaryFiles(dir.path());
    }
}

// A file under the restored name is never replaced by other bytes without
// -f: a file that holds exactly the restored bytes is a success (nothing is
// lost), any other is kept with one line naming -f. Names match exactly, so
// a file of another spelling is another file. -f replaces a read-only file
// too; nothing replaces a directory.
TEST(UnvlumoDecoding, AnOldFileIsKeptUnlessItHoldsTheBytesOrTheRunIsForced) {
    ScratchDir dir;
    WriteFile(dir / "abra.vlz", Container("abracadabra", "ABRA.TXT"));
    WriteFile(dir / "ABRA.TXT", std::string(10000, 'o'));
    auto r = Unvlumo({"abra"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "abra.txt"), "abracadabra");
    EXPECT_EQ(ReadFile(dir / "ABRA.TXT"), std::string(10000, 'o')) << "another spelling is another file";

    // The same bytes again: nothing to do, and nothing lost.
    r = Unvlumo({"abra"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "abra.txt"), "abracadabra");

    // An edit is kept.
    WriteFile(dir / "abra.txt", "abracadabra, edited");
    r = Unvlumo({"abra"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "unvlumo: abra.vlz: abra.txt exists and holds other bytes, and is kept (-f replaces it)\n");
    EXPECT_EQ(ReadFile(dir / "abra.txt"), "abracadabra, edited");
    fs::permissions(dir / "abra.txt", fs::perms::owner_read);
    r = Unvlumo({"-f", "abra"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "abra.txt"), "abracadabra");
    ExpectNoTemporaryFiles(dir.path());
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"ABRA.TXT", "abra.txt", "abra.vlz"}));

    // Nor is a directory of the stored name replaced, forced or not.
    fs::remove(dir / "abra.txt");
    fs::create_directory(dir / "abra.txt");
    WriteFile(dir / "abra.txt" / "inside", "kept");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"abra"}, {"-f", "abra"}}) {
        r = Unvlumo(args, dir.path());
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_NE(r.err.find("unvlumo: abra.txt: is a directory\n"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(dir / "abra.txt" / "inside"), "kept");
        ExpectNoTemporaryFiles(dir.path());
    }

    // A container that is no regular file is refused without waiting on it.
    ScratchDir pipes;
    ASSERT_EQ(mkfifo((pipes / "p.vlz").c_str(), 0644), 0);
    r = Unvlumo({"p"}, pipes.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(Entries(pipes.path()), std::vector<std::string>{"p.vlz"});
}

// A write that fails half way (here: the file-size limit, as a full disk
// would) leaves the old file as it was and no temporary file.
TEST(UnvlumoDecoding, AFailedWriteKeepsTheOldFile) {
    ScratchDir dir;
    WriteFile(dir / "big.vlz", Container(SampleText(300000, 5), "BIG.TXT"));
    WriteFile(dir / "big.txt", "OLD");
    // 20 blocks at the most, and a write past them fails instead of killing.
    const std::string limited = "ulimit -f 20; trap '' XFSZ; exec \"$0\" \"$@\"";
    const auto r = RunProgram("/bin/sh", {"-c", limited, UnvlumoPath(), "-f", "big"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("file too large"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("done!"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "big.txt"), "OLD");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"big.txt", "big.vlz"}));
}

// Whatever vlumo writes, unvlumo restores exactly.
TEST(UnvlumoDecoding, RoundTripsOfManyShapesThroughBothPrograms) {
    std::mt19937 rng(77);
    auto random = [&](std::size_t n, int values) {
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>(rng() % values);
        return s;
    };
    std::string all;
    for (int v = 0; v < 256; ++v) all.push_back(static_cast<char>(v));
    std::string alternating;
    for (int i = 0; i < 4800; ++i) alternating.push_back(i % 2 ? 'b' : 'a');  // one digit each: 600 payload bytes
    std::string skewed;
    for (int i = 0; i < 50000; ++i) skewed.push_back(static_cast<char>(std::countr_zero(rng() | 0x100u)));  // 0..8
    std::string equal;
    for (int k = 0; k < 40; ++k) equal += all;
    std::shuffle(equal.begin(), equal.end(), rng);
    std::string megabytes = random(3 << 20, 256);
    for (std::size_t i = 0; i < megabytes.size(); i += 3) megabytes[i] = 'e';

    struct Case {
        const char* what;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"one byte", "\xFF"},
        {"one value", std::string(5000, '\0')},
        {"all 256 values", all},
        {"all 256 values, repeated", all + all + all + random(1000, 256)},
        {"all 256 values equally often", equal},
        {"skewed", skewed},
        {"random", random(100000, 256)},
        {"text", SampleText(20000, 3)},
        {"600 bytes", random(600, 40)},
        {"601 bytes", random(601, 40)},
        {"1200 bytes", random(1200, 40)},
        {"payload of 600 bytes", alternating},
        {"payload of 601 bytes", alternating + "abababab"},
        {"a few megabytes", megabytes},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        WriteFile(dir / "in.dat", c.content);
        ASSERT_EQ(Vlumo({"in.dat"}, dir.path()).exitStatus, 0) << c.what;
        fs::remove(dir / "in.dat");
        const auto r = Unvlumo({"in"}, dir.path());
        EXPECT_EQ(r.exitStatus, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out, "decoding in.vlz > in.dat...\ndone!\n") << c.what;
        EXPECT_TRUE(ReadFile(dir / "in.dat") == c.content) << c.what;
    }
    // The payload sizes the two boundary cases are built for.
    WriteFile(dir / "p.dat", alternating);
    ASSERT_EQ(Vlumo({"p.dat"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(fs::file_size(dir / "p.vlz"), 284u + 600u);
    WriteFile(dir / "p.dat", alternating + "abababab");
    ASSERT_EQ(Vlumo({"p.dat"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(fs::file_size(dir / "p.vlz"), 284u + 601u);
    ExpectNoTemporaryFiles(dir.path());
}

// A smaller sample of the generated inputs of the library round trip, here
// through both programs and the file system.
TEST(UnvlumoDecoding, GeneratedInputsThroughBothPrograms) {
    std::mt19937 rng(4242);
    ScratchDir dir;
    for (int round = 0; round < 60; ++round) {
        const std::size_t n = rng() % (round % 5 == 0 ? 70000 : 2000);
        const int values = 1 + static_cast<int>(rng() % 256);
        const int bias = static_cast<int>(rng() % 4);
        std::string s(n, '\0');
        for (auto& c : s) {
            unsigned v = static_cast<unsigned>(rng() % values);
            for (int b = 0; b < bias; ++b) v = std::min(v, static_cast<unsigned>(rng() % values));
            c = static_cast<char>(v);
        }
        WriteFile(dir / "g.bin", s);
        ASSERT_EQ(Vlumo({"g.bin"}, dir.path()).exitStatus, 0) << "round " << round;
        fs::remove(dir / "g.bin");
        ASSERT_EQ(Unvlumo({"g"}, dir.path()).exitStatus, 0) << "round " << round;
        ASSERT_TRUE(ReadFile(dir / "g.bin") == s) << "round " << round << ", " << n << " bytes";
    }
}

TEST(UnvlumoDecoding, NamesBeyondAsciiComeBackAsStored) {
    ScratchDir dir;
    WriteFile(dir / "caf\xC3\xA9.txt", "au lait");
    ASSERT_EQ(Vlumo({"caf\xC3\xA9.txt"}, dir.path()).exitStatus, 0);
    fs::remove(dir / "caf\xC3\xA9.txt");
    const auto r = Unvlumo({"CAF\xC3\xA9"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "decoding caf\xC3\xA9.vlz > caf\xC3\xA9.txt...\ndone!\n");
    EXPECT_EQ(ReadFile(dir / "caf\xC3\xA9.txt"), "au lait");
}

// Bytes 3 to 7 are never looked at, nor bytes after the last code.
TEST(UnvlumoDecoding, JunkInMarkAndVersionAndAfterThePayloadIsAccepted) {
    ScratchDir dir;
    std::string c = Container("abracadabra", "ABRA.TXT") + "trailing junk";
    for (const std::string& junk :
         {std::string("\0\0\0\0\0", 5), std::string("\xFF\xFF\xFF\xFF\xFF"), std::string("Y\x01\x02\x03\x04")}) {
        c.replace(3, 5, junk);
        WriteFile(dir / "abra.vlz", c);
        const auto r = Unvlumo({"abra"}, dir.path());
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(ReadFile(dir / "abra.txt"), "abracadabra");
    }
}

// ---------------------------------------------------------------- refusals

TEST(UnvlumoRefusals, NoContainerIsInvalidAndNothingIsCreated) {
    struct Case {
        const char* what;
        const char* file;  // nullptr: no file at all
        std::string content;
        const char* arg;
        const char* named;  // the container the line names
    };
    const std::vector<Case> cases = {
        {"missing, completed", nullptr, "", "nothere", "nothere.vlz"},
        {"missing, as typed", nullptr, "", "nothere.vlz", "nothere.vlz"},
        {"missing, upper case", nullptr, "", "NOTHERE", "NOTHERE.vlz"},
        {"in a directory that is not there", nullptr, "", "nodir/x", "nodir/x.vlz"},
        {"behind a drive", nullptr, "", "c:x", "c:x.vlz"},
        {"empty", "e.vlz", "", "e", "e.vlz"},
        {"one byte", "e.vlz", "v", "e", "e.vlz"},
        {"two bytes", "e.vlz", "vl", "e", "e.vlz"},
        {"upper-case magic", "e.vlz", Container("abc", "E.TXT").replace(0, 3, "VLZ"), "e", "e.vlz"},
        {"other bytes", "e.vlz", std::string(400, 'q'), "e", "e.vlz"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        if (c.file) WriteFile(dir / c.file, c.content);
        const auto before = Entries(dir.path());
        const auto r = Unvlumo({c.arg}, dir.path());
        EXPECT_EQ(r.exitStatus, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        // A file that is there and no container: the PC's own words.
        EXPECT_EQ(r.err, std::string("unvlumo: ") + c.named + ": " + (c.file ? kInvalid : "no such file\n")) << c.what;
        EXPECT_EQ(Entries(dir.path()), before) << c.what;
    }
}

// An argument holding a control character that names no file: refused
// before anything is read, also where a container of the name before the CR
// is there.
TEST(UnvlumoRefusals, AnArgumentWithAControlCharacterRestoresNothing) {
    // The C1 controls at both ends of their range, and the one that starts a
    // terminal sequence.
    for (const std::string arg : {"x\rjunk", "\x1B[2J", "x\x7F", "x\xC2\x80", "x\xC2\x9B", "x\xC2\x9F"}) {
        ScratchDir dir;
        WriteFile(dir / "x.vlz", Container("the x file", "X.TXT"));
        const auto r = Unvlumo({arg}, dir.path());
        EXPECT_EQ(r.exitStatus, 1) << arg;
        EXPECT_EQ(r.out, "") << arg;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.err.starts_with("unvlumo: the argument ")) << r.err;
        EXPECT_TRUE(r.err.ends_with("holds a control character and names no file; nothing restored\n")) << r.err;
        EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << arg;
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"x.vlz"}) << arg;
    }
}

// A damaged container restores nothing: no file of the stored name appears,
// an old one stays, and one line says what is wrong.
// Run under a file-size limit: a size taken at face value must not fill the
// disk (a one-leaf tree needs no payload to write any number of bytes).
void ExpectDamaged(const std::string& container, const std::string& what) {
    ScratchDir dir;
    WriteFile(dir / "report.vlz", container);
    WriteFile(dir / "report.txt", "OLD");
    const std::string limited = "ulimit -f 200; trap '' XFSZ; exec \"$0\" \"$@\"";
    const auto r = RunProgram("/bin/sh", {"-c", limited, UnvlumoPath(), "report"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1) << what;
    EXPECT_NE(r.err.find("damaged"), std::string::npos) << what << ": " << r.err;
    EXPECT_NE(r.err.find("report.vlz"), std::string::npos) << what << ": the line names the container";
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
    EXPECT_EQ(r.out.find("done!"), std::string::npos) << what;
    EXPECT_EQ(ReadFile(dir / "report.txt"), "OLD") << what;
    EXPECT_EQ(ReadFile(dir / "report.vlz"), container) << what;
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"report.txt", "report.vlz"})) << what;
}

TEST(UnvlumoRefusals, TruncatedContainersAreDamaged) {
    const std::string input = SampleText(3000, 9);
    const std::string full = Container(input, "REPORT.TXT");
    ASSERT_GT(full.size(), 300u);
    for (const std::size_t cut :
         {3ul, 8ul, 20ul, 27ul, 28ul, 100ul, 283ul, 284ul, 285ul, full.size() / 2, full.size() - 1})
        ExpectDamaged(full.substr(0, cut), "cut at " + std::to_string(cut));
    // A size beyond what the payload holds is the same cut.
    ExpectDamaged(WithSize(full, static_cast<double>(input.size() + 1000)), "size beyond the payload");
}

TEST(UnvlumoRefusals, SizesThatNameNoByteCountAreDamaged) {
    const std::string good = Container("abracadabra", "REPORT.TXT");
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<const char*, double>> sizes = {
        {"negative", -1.0},
        {"not whole", 1.5},
        {"tiny", 1e-300},
        {"not a number", std::nan("")},
        {"infinite", inf},
        {"minus infinite", -inf},
        {"2^60", std::ldexp(1.0, 60)},
        {"above 2^53", std::ldexp(1.0, 53) + 2},
    };
    const std::string oneLeaf = Container(std::string(50, 'q'), "REPORT.TXT");
    for (const auto& [what, size] : sizes) {
        ExpectDamaged(WithSize(good, size), what);
        ExpectDamaged(WithSize(oneLeaf, size), std::string(what) + ", one leaf");
    }
    // No tree at all, yet bytes to restore.
    std::string noTree = good;
    std::fill(noTree.begin() + 28, noTree.begin() + 284, '\0');
    ExpectDamaged(noTree, "all-zero weight table");
}

// What is wrong with the container is said before anything about the file
// it would restore: beside a read-only file of its stored name, a container
// with no tree (or cut inside its table) is damaged, not "access denied".
TEST(UnvlumoRefusals, ADamagedContainerIsSaidToBeSoBesideAReadOnlyFile) {
    std::string noTree = Container(SampleText(3000, 4), "REPORT.TXT");
    std::fill(noTree.begin() + 28, noTree.begin() + 284, '\0');
    for (const auto& [what, container] : std::vector<std::pair<const char*, std::string>>{
             {"all-zero weight table", noTree},
             {"cut inside the table", Container(SampleText(3000, 4), "REPORT.TXT").substr(0, 200)},
         }) {
        ScratchDir dir;
        WriteFile(dir / "report.vlz", container);
        WriteFile(dir / "report.txt", "OLD");
        fs::permissions(dir / "report.txt", fs::perms(0444));
        const auto r = Unvlumo({"report"}, dir.path());
        EXPECT_EQ(r.exitStatus, 1) << what;
        EXPECT_NE(r.err.find("damaged"), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(r.err.find("access denied"), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(ReadFile(dir / "report.txt"), "OLD") << what;
        EXPECT_EQ(fs::status(dir / "report.txt").permissions(), fs::perms(0444)) << what;
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"report.txt", "report.vlz"})) << what;
    }
}

TEST(UnvlumoRefusals, ZeroSizesRestoreAnEmptyFile) {
    std::string noTree = Container("abracadabra", "REPORT.TXT", 0.0);
    std::fill(noTree.begin() + 28, noTree.begin() + 284, '\0');
    for (const auto& [what, container] : std::vector<std::pair<const char*, std::string>>{
             {"-0.0", Container("abracadabra", "REPORT.TXT", -0.0)},
             {"0 with a tree", Container("abracadabra", "REPORT.TXT", 0.0)},
             {"0 without a tree", noTree},
             {"the encoder's empty input", Container("", "REPORT.TXT")}}) {
        ScratchDir dir;
        WriteFile(dir / "report.vlz", container);
        WriteFile(dir / "report.txt", "OLD");
        const auto r = Unvlumo({"-f", "report"}, dir.path());
        EXPECT_EQ(r.exitStatus, 0) << what << ": " << r.err;
        EXPECT_EQ(ReadFile(dir / "report.txt"), "") << what;
    }
}

TEST(UnvlumoRefusals, ARestoredFileNeverReplacesItsContainer) {
    struct Case {
        const char* what;
        const char* stored;
    };
    for (const Case c : {Case{"same name", "X.VLZ"}, Case{"another spelling", "x.Vlz"},
                         Case{"a symbolic link to it", "LINK.TXT"}, Case{"a hard link to it", "HARD.TXT"}}) {
        ScratchDir dir;
        const std::string container = Container("the x file", c.stored);
        WriteFile(dir / "x.vlz", container);
        fs::create_symlink("x.vlz", dir / "link.txt");
        fs::create_hard_link(dir / "x.vlz", dir / "hard.txt");
        const auto r = Unvlumo({"x"}, dir.path());
        EXPECT_EQ(r.exitStatus, 1) << c.what;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        EXPECT_EQ(ReadFile(dir / "x.vlz"), container) << c.what;
        EXPECT_TRUE(fs::is_symlink(dir / "link.txt")) << c.what;
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"hard.txt", "link.txt", "x.vlz"})) << c.what;
    }
}

TEST(UnvlumoRefusals, UnusableStoredNamesRestoreNothing) {
    for (const std::string& stored :
         std::vector<std::string>{"            ", ".", "..", "SUB\\", "..\\..\\",
                                  "\x01"
                                  "BC.TXT",
                                  "\x1B[2J.TXT", std::string("AB\0\0\0\0\0\0\0\0\0\0", 12)}) {
        ScratchDir dir;
        fs::create_directory(dir / "sub");
        WriteFile(dir / "x.vlz", Container("payload", stored));
        const auto r = Unvlumo({"x"}, dir.path());
        EXPECT_EQ(r.exitStatus, 1) << stored;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << stored << ": " << r.err;
        // The whole line arrives, also past zero bytes in the name. A blank
        // name is a stream's: the line says how to restore it.
        const bool blank = stored == std::string(12, ' ');
        EXPECT_NE(r.err.find(blank ? "unvlumo -o FILE x.vlz" : "usable"), std::string::npos) << stored << ": " << r.err;
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"sub", "x.vlz"})) << stored;
        EXPECT_TRUE(fs::is_empty(dir / "sub")) << stored;
        // A name from a container never reaches the terminal as control bytes.
        for (const std::string* text : {&r.out, &r.err})
            for (const char ch : *text) EXPECT_FALSE(ch == '\x1B' || ch == '\x01') << stored;
    }
}

}  // namespace
