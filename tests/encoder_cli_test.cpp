// vlumo as a user meets it: the real program run in a fresh directory, its
// console output, exit status and the files it leaves behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "tests/side_screens/pseudo_terminal.h"
#include "tests/support/in_memory.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const std::string kClosing = "\n\n(in Windows: you now can close this window)\n";

ProgramResult Vlumo(const std::vector<std::string>& args, const fs::path& cwd, const std::string& in = "") {
    return RunProgram(VlumoPath(), args, cwd, in);
}

std::string Hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

std::string DoubleBytes(double d) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &d, 8);
    return s;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Framed(std::string_view inner) {
    std::string line(1, '\xBA');
    line += inner;
    line += '\xBA';
    return line;
}

// ---------------------------------------------------------------- help box

std::vector<std::string> EncoderHelpBox() {
    const std::string rule(48, '\xCD');
    return {
        "\xC9" + rule + "\xBB",
        "",
        "",
        "",  // credit lines: checked for their frame only
        "",
        Framed(std::string(48, ' ')),
        Framed(" in dos at commandline:                         "),
        Framed(" vlumo [filename] ------- encode a file         "),
        Framed(" unvlumo [filename] ----- decode a file         "),
        Framed(" vlumo [/?] ------------- this helpfile         "),
        Framed(" unvlumo [/?] ----------- this helpfile         "),
        Framed(" vlumo [+] -------------- about vlumo           "),
        Framed(" in windows:                                    "),
        Framed(" drag and drop the file to:  vlumo (encode)     "),
        Framed("                           unvlumo (decode)     "),
        Framed("(vlz;v1.2)                                      "),
        "\xC8" + rule + "\xBC",
    };
}

void ExpectHelpBox(const ProgramResult& r, const std::vector<std::string>& expected, const std::string& what) {
    EXPECT_EQ(r.exitStatus, 0) << what;
    EXPECT_EQ(r.err, "") << what;
    ASSERT_EQ(r.out.back(), '\n') << what;
    const auto lines = Cp437Lines(r.out);
    ASSERT_EQ(lines.size(), 17u) << what << "\n" << r.out;
    for (std::size_t i = 0; i < 17; ++i) {
        EXPECT_EQ(lines[i].size(), 50u) << what << ", line " << i + 1;
        if (expected[i].empty()) {
            EXPECT_EQ(lines[i].front(), '\xBA') << what << ", line " << i + 1;
            EXPECT_EQ(lines[i].back(), '\xBA') << what << ", line " << i + 1;
        } else {
            EXPECT_EQ(lines[i], expected[i]) << what << ", line " << i + 1;
        }
    }
}

TEST(VlumoHelpBox, SeventeenFramedLinesAsUtf8) {
    ScratchDir dir;
    const auto r = Vlumo({"/?"}, dir.path());
    ExpectHelpBox(r, EncoderHelpBox(), "/?");
    // The frame reaches the terminal as box-drawing characters.
    EXPECT_EQ(r.out.substr(0, 3), "\xE2\x95\x94");
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{});
}

// With no argument the help box is for a person at a prompt; standard input
// on a pipe makes the run a filter instead.
TEST(VlumoHelpBox, ABareVlumoAtATerminalShowsItAndOnAPipeIsAFilter) {
    ScratchDir dir;
    PseudoTerminalRun::Options options;
    options.inputFromTerminal = true;
    PseudoTerminalRun run(VlumoPath(), {}, dir.path(), options);
    ASSERT_EQ(run.WaitForEnd(std::chrono::seconds(20)), 0);
    std::string shown = run.Output();
    std::erase(shown, '\r');  // the terminal ends its lines with CR LF
    ProgramResult onTerminal;
    onTerminal.exitStatus = 0;
    onTerminal.out = shown;
    ExpectHelpBox(onTerminal, EncoderHelpBox(), "(none, at a terminal)");

    const auto filtered = Vlumo({}, dir.path(), "abracadabra");
    EXPECT_EQ(filtered.exitStatus, 0) << filtered.err;
    EXPECT_EQ(filtered.err, "");
    ASSERT_EQ(filtered.out.size(), 287u);
    EXPECT_EQ(filtered.out.substr(8, 12), std::string(12, ' ')) << "a stream has no name to store";
    EXPECT_EQ(filtered.out.substr(284), Hex("89AE44"));
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{});
}

// ---------------------------------------------------------------- dispatch

// An argument that names a file is that file, whatever it holds and however
// long it is; only one that names no file takes a side screen, and then the
// first matching test decides.
TEST(VlumoDispatch, AFileIsEncodedAndOtherArgumentsTakeTheFirstMatchingTest) {
    ScratchDir dir;
    // A 45-character argument that names no file is a name still; 46 is too
    // long, unless it names a file.
    const std::string p45 = "abcdefghij/abcdefghij/abcdefghij/report01.txt";
    const std::string p46 = "abcdefghijk/abcdefghij/abcdefghij/report01.txt";
    const std::string e45 = "abcdefghij/abcdefghij/abcdefghij/report0\xC3\xA9.txt";  // 45 characters, 46 bytes
    const std::string none46 = "abcdefghijk/abcdefghij/abcdefghij/report02.txt";
    ASSERT_EQ(p45.size(), 45u);
    ASSERT_EQ(p46.size(), 46u);
    ASSERT_EQ(none46.size(), 46u);
    for (const auto& p : {p45, p46, e45}) {
        fs::create_directories((dir / p).parent_path());
        WriteFile(dir / p, "hello");
    }
    WriteFile(dir / "a.vlz", "");
    for (const char* name : {"a+b.txt", "what?.txt", "list`.txt", "notes~1"}) WriteFile(dir / name, name);
    WriteFile(dir / "q.txt", "query");

    // A bare screen request succeeds; a name that merely holds a screen's
    // character names no file, which one line says (exit 1), and gets its
    // text screen (the help box) all the same.
    enum Kind { Help, HelpNoFile, Listing, NoFile, Encoding, Neither };
    struct Case {
        std::vector<std::string> args;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {{"   "}, HelpNoFile},
        {{"?"}, Help},
        {{"/?"}, Help},
        {{"q.txt?"}, HelpNoFile},
        {{none46}, HelpNoFile},
        {{none46 + "?"}, HelpNoFile},
        {{"`"}, Listing},
        {{"x`?"}, NoFile},  // the grave accent comes before "?"; its listing only at a terminal
        {{p45}, Encoding},
        {{e45}, Encoding},  // the length counts characters, not UTF-8 bytes
        {{p46}, Encoding},  // a file is a file, however long its name
        // Screen characters in the name of a file that is there.
        {{"a+b.txt"}, Encoding},
        {{"what?.txt"}, Encoding},
        {{"list`.txt"}, Encoding},
        {{"notes~1"}, Encoding},
        {{"+"}, Neither},  // the about screen, before everything else
        {{"a+c.txt"}, NoFile},
        {{"+`?"}, NoFile},
    };
    for (const auto& c : cases) {
        const std::string what = c.args[0];
        const auto r = Vlumo(c.args, dir.path(), "\n");
        const bool help = r.out.find("\xE2\x95\x94") == 0;
        const bool listing = r.out.rfind(" Bytes free\n") != std::string::npos;
        const bool encoding = r.out.find("encoding ") == 0;
        EXPECT_EQ(help, c.kind == Help || c.kind == HelpNoFile) << what;
        EXPECT_EQ(listing, c.kind == Listing) << what;
        EXPECT_EQ(encoding, c.kind == Encoding) << what;
        if (c.kind == HelpNoFile || c.kind == NoFile) {
            EXPECT_EQ(r.exitStatus, 1) << what;
            EXPECT_EQ(r.err, "vlumo: " + what + ": no such file\n") << what;
            if (c.kind == NoFile) {
                EXPECT_EQ(r.out, "") << what;
            }
        } else if (c.kind != Neither) {
            EXPECT_EQ(r.exitStatus, 0) << what;
            EXPECT_EQ(r.err, "") << what;
        }
    }
    EXPECT_TRUE(fs::exists(dir / "abcdefghij/abcdefghij/abcdefghij/report01.vlz"));
    EXPECT_TRUE(fs::exists(dir / "abcdefghijk/abcdefghij/abcdefghij/report01.vlz"));
    EXPECT_FALSE(fs::exists(dir / "abcdefghijk/abcdefghij/abcdefghij/report02.vlz"));
    EXPECT_TRUE(fs::exists(dir / "abcdefghij/abcdefghij/abcdefghij/report0\xC3\xA9.vlz"));
    // Nothing but the encodings wrote a file.
    EXPECT_EQ(Entries(dir.path()),
              (std::vector<std::string>{"a+b.txt", "a+b.vlz", "a.vlz", "abcdefghij", "abcdefghijk", "list`.txt",
                                        "list`.vlz", "notes~1", "notes~1.vlz", "q.txt", "what?.txt", "what?.vlz"}));
    EXPECT_EQ(fs::file_size(dir / "a.vlz"), 0u);
    EXPECT_EQ(ReadFile(dir / "what?.vlz").substr(8, 12), "WHAT?.TXT   ");
}

// ---------------------------------------------------------------- listing

TEST(VlumoListing, FourAndFiveEntriesAndNoMatch) {
    ScratchDir dir;
    for (const char* noise : {"x.txt", ".hidden.vlz", "report.vlz.txt"}) WriteFile(dir / noise, "");
    for (const char* name : {"d\xC3\xA9.vlz", "b.vlz", "c.VLZ", "a.vlz"}) WriteFile(dir / name, "");
    const std::string cwd = fs::canonical(dir.path()).string();
    const std::regex freeLine(R"( [0-9]+ Bytes free)");

    auto r = Vlumo({"`"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0);
    auto lines = Cp437Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0], cwd);
    EXPECT_EQ(lines[1], "a       .vlz      b       .vlz      c       .VLZ      d\x82      .vlz      ");
    EXPECT_EQ(lines[2], "");  // four entries end their line, then the closing line end
    EXPECT_TRUE(std::regex_match(lines[3], freeLine)) << lines[3];

    fs::create_directory(dir / "sub.vlz");
    r = Vlumo({"`"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0);
    lines = Cp437Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[1], "a       .vlz      b       .vlz      c       .VLZ      d\x82      .vlz      ");
    EXPECT_EQ(lines[2], "sub     .vlz<DIR> ");
    EXPECT_TRUE(std::regex_match(lines[3], freeLine)) << lines[3];

    ScratchDir empty;
    WriteFile(empty / "x.txt", "");
    r = Vlumo({"`"}, empty.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, fs::canonical(empty.path()).string() + "\n");
    EXPECT_EQ(r.err, "vlumo: *.vlz: no such file\n");
}

// Names with an 8.3 form are listed in the columns, in that form: a base of
// at most 8 characters and an extension of at most 3, each exactly as on
// disk. The names one character past each limit are the ones an off-by-one
// lets into the columns; a container among them is listed whole after them.
TEST(VlumoListing, OnlyNamesWithAnEightDotThreeFormAreListedInTheColumns) {
    ScratchDir dir;
    for (const char* name : {
             "abcdefgh.vlz",   // 8 + 3: the longest name that fits, the one listed
             "abcdefghi.vlz",  // a 9-letter base before a dot
             "abcdefghvlz",    // 11 letters, no dot: the 8.3 rule reads ABCDEFGH.VLZ, another name
             "x.vlzz",         // a 4-letter extension
             "abc.vl",         // fits, but is no container
         })
        WriteFile(dir / name, "");
    const auto r = Vlumo({"`"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const auto lines = Cp437Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[1], "abcdefgh.vlz      ");
    EXPECT_EQ(lines[2], "abcdefghi.vlz");
}

// ---------------------------------------------------------------- encoding

TEST(VlumoEncoding, WorkedExamplesGiveExactContainersAndRates) {
    struct Case {
        const char* file;
        std::string content;
        const char* container;
        const char* storedName;
        const char* payload;  // hex
        const char* rate;
    };
    const std::vector<Case> cases = {
        {"abra.txt", "abracadabra", "abra.vlz", "ABRA.TXT    ", "89AE44", "-2510"},
        {"aab.txt", "aab", "aab.vlz", "AAB.TXT     ", "04", "-9400"},
        {"one.dat", std::string(1000, 'z'), "one.vlz", "ONE.DAT     ", "", "71"},
        {"b", "\x07", "b.vlz", "B           ", "", "-28300"},
        {"empty.txt", "", "empty.vlz", "EMPTY.TXT   ", "", "0"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteFile(dir / c.file, c.content);
        const auto r = Vlumo({c.file}, dir.path());
        EXPECT_EQ(r.exitStatus, 0) << c.file;
        EXPECT_EQ(r.err, "") << c.file;
        EXPECT_EQ(r.out,
                  std::string("encoding ") + c.file + " > " + c.container + "... rate:" + c.rate + "%\n" + kClosing)
            << c.file;
        const std::string got = ReadFile(dir / c.container);
        const std::string payload = Hex(c.payload);
        ASSERT_EQ(got.size(), 284 + payload.size()) << c.file;
        EXPECT_EQ(got.substr(0, 8), Hex("766C7A78CDCC8C3F")) << c.file;
        EXPECT_EQ(got.substr(8, 12), c.storedName) << c.file;
        EXPECT_EQ(got.substr(20, 8), DoubleBytes(static_cast<double>(c.content.size()))) << c.file;
        EXPECT_EQ(got.substr(284), payload) << c.file;
        EXPECT_EQ(ReadFile(dir / c.file), c.content) << "the input is left as it was";
        ExpectNoTemporaryFiles(dir.path());
    }
}

TEST(VlumoEncoding, WeightTablesAsStored) {
    struct Case {
        const char* file;
        std::string content;
        std::vector<std::pair<unsigned char, unsigned char>> weights;  // every other entry: 0
    };
    std::string halfway = std::string(1, '\x01') + std::string(3, '\x02') + std::string(5, '\x03') +
                          std::string(7, '\x04') + std::string(492, '\x05');
    std::reverse(halfway.begin(), halfway.end());  // the order of the bytes does not matter
    const std::vector<Case> cases = {
        {"abra.txt", "abracadabra", {{'a', 116}, {'b', 47}, {'r', 47}, {'c', 24}, {'d', 24}}},
        {"one.dat", std::string(1000, 'z'), {{'z', 255}}},
        // 1.5, 2.5, 3.5 and 4.5 round to the even neighbour.
        {"half.dat", halfway, {{1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 247}}},
        {"rare.dat", std::string(999, 'M') + "m", {{'m', 1}, {'M', 255}}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteFile(dir / c.file, c.content);
        ASSERT_EQ(Vlumo({c.file}, dir.path()).exitStatus, 0) << c.file;
        const std::string file = c.file;
        const std::string container = ReadFile(dir / (file.substr(0, file.find('.')) + ".vlz"));
        std::string expected(256, '\0');
        for (const auto& [v, w] : c.weights) expected[v] = static_cast<char>(w);
        EXPECT_EQ(container.substr(28, 256), expected) << c.file;
    }
}

// A name typed in another case still finds its file (no other spelling is
// there); the container is made under its own spelling, exactly, and keeps
// the file's exact name; a file of another spelling is never taken for it.
TEST(VlumoEncoding, NamesAreFoundIgnoringCaseAndContainersMadeExactly) {
    ScratchDir dir;
    WriteFile(dir / "REPORT.TXT", "report");
    auto r = Vlumo({"report.txt"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find(" rate:")), "encoding report.txt > report.vlz...");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"REPORT.TXT", "report.vlz"}));
    EXPECT_EQ(ReadFile(dir / "report.vlz"), reference::EncodeInMemory("report", "REPORT.TXT", {}, "REPORT.TXT"));

    // A container of another spelling is another file, and stays.
    fs::rename(dir / "report.vlz", dir / "Report.VLZ");
    const std::string other = ReadFile(dir / "Report.VLZ");
    r = Vlumo({"Report.Txt"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"REPORT.TXT", "Report.VLZ", "report.vlz"}));
    EXPECT_EQ(ReadFile(dir / "Report.VLZ"), other);
    ExpectNoTemporaryFiles(dir.path());
}

TEST(VlumoEncoding, ContainerGoesBesideTheInputInItsDirectory) {
    struct Case {
        const char* cwd;  // relative to the scratch directory
        const char* arg;
        const char* shownContainer;
        const char* container;  // relative to the scratch directory
        const char* storedName;
    };
    const std::vector<Case> cases = {
        {".", "docs/report.txt", "docs/report.vlz", "docs/report.vlz", "REPORT.TXT  "},
        {".", "DOCS\\REPORT.TXT", "docs\\report.vlz", "docs/report.vlz", "REPORT.TXT  "},
        {"docs", "../x.txt", "../x.vlz", "x.vlz", "X.TXT       "},
        {".", "./x.txt", "./x.vlz", "x.vlz", "X.TXT       "},
        {".", "v1.2/notes.txt", "v1.2/notes.vlz", "v1.2/notes.vlz", "NOTES.TXT   "},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        fs::create_directories(dir / "docs");
        fs::create_directories(dir / "v1.2");
        WriteFile(dir / "docs/report.txt", "rrr");
        WriteFile(dir / "x.txt", "xx");
        WriteFile(dir / "v1.2/notes.txt", "nnnn");
        const auto r = Vlumo({c.arg}, dir / c.cwd);
        EXPECT_EQ(r.exitStatus, 0) << c.arg << "\n" << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find(" rate:")),
                  std::string("encoding ") + Lower(c.arg) + " > " + c.shownContainer + "...")
            << c.arg;
        ASSERT_TRUE(fs::exists(dir / c.container)) << c.arg;
        EXPECT_EQ(ReadFile(dir / c.container).substr(8, 12), c.storedName) << c.arg;
        ExpectNoTemporaryFiles(dir.path());
        // Nothing else appeared: no hidden ".vlz" anywhere.
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            EXPECT_NE(e.path().filename(), ".vlz") << c.arg;
    }
}

// Blanks are part of the one name, between words and after it, and so of the
// entry it means; a name part longer than the field is cut in the header
// and kept whole in the trailer, and the file is the one typed.
TEST(VlumoEncoding, NamesAreReadAsTheyWereTyped) {
    ScratchDir dir;
    WriteFile(dir / "one two", "two words");
    WriteFile(dir / "name  ", "padded");
    WriteFile(dir / "name", "the neighbour without blanks");
    WriteFile(dir / "report01.text", "long extension");
    WriteFile(dir / "report01.tex", "its 8.3 reading, another file");
    WriteFile(dir / "one", "first");
    WriteFile(dir / "two", "second");
    auto r = Vlumo({"one two"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find(" rate:")), "encoding one two > one two.vlz...");
    EXPECT_EQ(ReadFile(dir / "one two.vlz").substr(8, 12), "ONE TWO     ");
    EXPECT_EQ(r.err, "");
    // Two arguments are two files, each as its own run would do it; as a
    // Unix command, quiet but for -v, and the closing lines once.
    r = Vlumo({"one", "two"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = Vlumo({"-v", "one", "two"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "encoding one > one.vlz... rate:-5620%\nencoding two > two.vlz... rate:-4667%\n" + kClosing);
    EXPECT_EQ(ReadFile(dir / "one.vlz").substr(8, 12), "ONE         ");
    EXPECT_EQ(ReadFile(dir / "two.vlz").substr(8, 12), "TWO         ");
    EXPECT_EQ(r.err, "");
    r = Vlumo({"name  "}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find(" rate:")), "encoding name   > name  .vlz...");
    EXPECT_EQ(ReadFile(dir / "name  .vlz").substr(8, 12), "NAME        ");
    r = Vlumo({"report01.text"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find(" rate:")), "encoding report01.text > report01.vlz...");
    EXPECT_EQ(r.err, "");
    const std::string container = ReadFile(dir / "report01.vlz");
    EXPECT_EQ(container.substr(8, 12), "REPORT01.TEX");
    EXPECT_EQ(container.substr(20, 8), DoubleBytes(14.0)) << "the file typed, not its 8.3 neighbour";
    EXPECT_EQ(Entries(dir.path()),
              (std::vector<std::string>{"name", "name  ", "name  .vlz", "one", "one two", "one two.vlz", "one.vlz",
                                        "report01.tex", "report01.text", "report01.vlz", "two", "two.vlz"}));
}

TEST(VlumoEncoding, NamesBeyondAsciiKeepTheirCharacters) {
    ScratchDir dir;
    WriteFile(dir / "caf\xC3\xA9.txt", "au lait");
    const auto r = Vlumo({"caf\xC3\xA9.txt"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find(" rate:")), "encoding caf\xC3\xA9.txt > caf\xC3\xA9.vlz...");
    ASSERT_TRUE(fs::exists(dir / "caf\xC3\xA9.vlz"));
    EXPECT_EQ(ReadFile(dir / "caf\xC3\xA9.vlz").substr(8, 12), "CAF\x82.TXT    ");  // stored as CP437
}

// ---------------------------------------------------------------- failures

// Each says what it really is, in one line, and nothing is made for it.
TEST(VlumoFailures, MissingOrUnusableInputsGiveOneLineEach) {
    struct Case {
        const char* arg;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"missing.txt", "no such file"},
        {"nodir/x.txt", "no such file"},
        {"sub", "is a directory (-r takes its files)"},
        {"c:x.txt", "no such file"},                           // a drive names nothing
        {"pipe.txt", "is a FIFO (a named pipe), not a file"},  // and must not be waited on
        {"gone.txt", "is a link to nothing"},
        {"Missing.Txt", "no such file"},      // named as typed
        {"longfilename.tx", "no such file"},  // a neighbour is no match
        {"sub/..", "is a directory (-r takes its files)"},
        {"nodir/.", "no such file"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteFile(dir / "longfilename.txt", "x");
        fs::create_directory(dir / "sub");
        ASSERT_EQ(mkfifo((dir / "pipe.txt").c_str(), 0644), 0);
        fs::create_symlink("nowhere", dir / "gone.txt");
        const auto before = Entries(dir.path());
        const auto r = Vlumo({c.arg}, dir.path());
        EXPECT_EQ(r.exitStatus, 1) << c.arg;
        EXPECT_EQ(r.out, "") << c.arg;
        EXPECT_EQ(r.err, std::string("vlumo: ") + c.arg + ": " + c.why + "\n") << c.arg;
        EXPECT_EQ(Entries(dir.path()), before) << c.arg << ": nothing is created";
    }
}

// A file whose name holds a control character is that file: it is encoded
// and its container named after it, and the lines show the name quoted as a
// shell reads it back, never a control byte as itself. An argument with a
// control character that names no file is refused with one line.
TEST(VlumoEncoding, ANameWithAControlCharacterIsThatFile) {
    struct Case {
        const char* arg;
        const char* container;
        const char* line;  // the progress line, up to the rate
    };
    const std::vector<Case> cases = {
        {"\x1B[2J", "\x1B[2j.vlz", "encoding $'\\E''[2j' > $'\\E''[2j.vlz'..."},
        {"a\x01"
         "b",
         "a\x01"
         "b.vlz",
         "encoding 'a'$'\\001''b' > 'a'$'\\001''b.vlz'..."},
        {"b\x7F.txt", "b\x7F.vlz", "encoding 'b'$'\\177''.txt' > 'b'$'\\177''.vlz'..."},  // DEL
        {"a.txt\rjunk", "a.vlz", "encoding 'a.txt'$'\\r''junk' > a.vlz..."},              // CR: never a cut
        {"c\xC2\x85.txt", "c\xC2\x85.vlz", "encoding 'c'$'\\302\\205''.txt' > 'c'$'\\302\\205''.vlz'..."},
        // The first and the last C1 control.
        {"c\xC2\x80.txt", "c\xC2\x80.vlz", "encoding 'c'$'\\302\\200''.txt' > 'c'$'\\302\\200''.vlz'..."},
        {"c\xC2\x9F.txt", "c\xC2\x9F.vlz", "encoding 'c'$'\\302\\237''.txt' > 'c'$'\\302\\237''.vlz'..."},
        // No CP437 form: shown as itself.
        {"\xE6\x97\xA5.txt", "\xE6\x97\xA5.vlz", "encoding \xE6\x97\xA5.txt > \xE6\x97\xA5.vlz..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        ScratchDir dir;
        WriteFile(dir / c.arg, "there");
        WriteFile(dir / "a.txt", "the name before the CR");
        const auto r = Vlumo({c.arg}, dir.path());
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find(" rate:")), c.line);
        EXPECT_EQ(r.err, "");
        for (const std::string& text : {r.out, r.err})
            for (std::size_t i = 0; i + 1 < text.size(); ++i) {
                const auto byte = static_cast<unsigned char>(text[i]);
                EXPECT_FALSE((byte < 0x20 && byte != '\n') || byte == 0x7F) << "byte " << i;
                EXPECT_FALSE(byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
                             static_cast<unsigned char>(text[i + 1]) >= 0x80)
                    << "byte " << i;
            }
        fs::remove(dir / c.arg);
        ASSERT_EQ(RunProgram(UnvlumoPath(), {c.container}, dir.path()).exitStatus, 0);
        EXPECT_EQ(ReadFile(dir / c.arg), "there");
    }
    ScratchDir dir;
    const auto r = Vlumo({"gone\x1B[2J.txt"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "vlumo: the argument 'gone'$'\\E''[2J.txt' holds a control character and names no file; nothing "
              "encoded\n");
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{});
}

TEST(VlumoFailures, AnOldContainerThatCannotBeReplacedStaysAsItWas) {
    ScratchDir dir;
    WriteFile(dir / "report.txt", "new content");
    const std::string old = reference::EncodeInMemory("old content\n", "REPORT.TXT");
    WriteFile(dir / "report.vlz", old);
    fs::permissions(dir / "report.vlz", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto r = Vlumo({"report.txt"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "vlumo: report.txt: report.vlz is read-only, and is kept (-f replaces it)\n");
    EXPECT_EQ(ReadFile(dir / "report.vlz"), old);
    EXPECT_EQ(fs::status(dir / "report.vlz").permissions() & fs::perms::owner_write, fs::perms::none);
    ExpectNoTemporaryFiles(dir.path());

    // A directory of the container's name is no file to replace.
    ScratchDir other;
    WriteFile(other / "report.txt", "new content");
    fs::create_directory(other / "report.vlz");
    WriteFile(other / "report.vlz" / "inside", "kept");
    for (const bool force : {false, true}) {
        r = force ? Vlumo({"-f", "report.txt"}, other.path()) : Vlumo({"report.txt"}, other.path());
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.err, "vlumo: report.vlz: is a directory\n");
        EXPECT_EQ(ReadFile(other / "report.vlz" / "inside"), "kept");
    }
    ExpectNoTemporaryFiles(other.path());
}

// The old container of the same file is brought up to date; anything else
// under the container name is kept unless the run is forced.
TEST(VlumoFailures, AContainerOfAnotherFileOrNoContainerIsKeptUnlessForced) {
    const std::string same = reference::EncodeInMemory("old report\n", "REPORT.TXT");
    const std::string other = reference::EncodeInMemory("the markdown one\n", "REPORT.MD");
    const std::string junk = "no container at all\n";
    // The same name in another case is another file; so is the cut a
    // container without a trailer keeps of a longer name.
    const std::string otherCase = reference::EncodeInMemory("the shouting one\n", "REPORT.TXT", {}, "REPORT.TXT");
    const std::string cut = reference::EncodeInMemory("old report\n", "REPORT.TXT.BA");
    const std::string fresh = reference::EncodeInMemory("new report\n", "REPORT.TXT");
    // Cut short, as an interrupted copy leaves it: still the same file's, by
    // the name in its header, so still what this run brings up to date.
    const std::string headerOnly = same.substr(0, 28);
    const std::string cutInTable = same.substr(0, 150);
    struct Case {
        const char* what;
        const std::string* old;
        std::vector<std::string> args;
        const char* refusal;  // nullptr: the container is replaced
    };
    const std::vector<Case> cases = {
        {"the same file's", &same, {"report.txt"}, nullptr},
        {"the same file's, cut after its header", &headerOnly, {"report.txt"}, nullptr},
        {"the same file's, cut in its table", &cutInTable, {"report.txt"}, nullptr},
        {"another file's",
         &other,
         {"report.txt"},
         "vlumo: report.txt: report.vlz holds another file, report.md, and is kept (-f replaces it; -S .vlz names "
         "each container after its file's whole name)\n"},
        {"another case's",
         &otherCase,
         {"report.txt"},
         "vlumo: report.txt: report.vlz holds another file, REPORT.TXT, and is kept (-f replaces it; -S .vlz names "
         "each container after its file's whole name)\n"},
        {"a cut name's",
         &cut,
         {"report.txt"},
         "vlumo: report.txt: report.vlz holds another file, report.txt.b, and is kept (-f replaces it; -S .vlz "
         "names each container after its file's whole name)\n"},
        {"another file's, under -o, which -S would not rename",
         &other,
         {"-o", "report.vlz", "report.txt"},
         "vlumo: report.txt: report.vlz holds another file, report.md, and is kept (-f replaces it)\n"},
        {"no container",
         &junk,
         {"report.txt"},
         "vlumo: report.txt: report.vlz is no VLZ container, and is kept (-f replaces it)\n"},
        {"another file's, forced", &other, {"-f", "report.txt"}, nullptr},
        {"no container, forced", &junk, {"--force", "report.txt"}, nullptr},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteFile(dir / "report.txt", "new report\n");
        WriteFile(dir / "report.vlz", *c.old);
        const auto r = Vlumo(c.args, dir.path());
        EXPECT_EQ(r.exitStatus, c.refusal ? 1 : 0) << c.what;
        EXPECT_EQ(r.err, c.refusal ? c.refusal : "") << c.what;
        EXPECT_TRUE(ReadFile(dir / "report.vlz") == (c.refusal ? *c.old : fresh)) << c.what;
        EXPECT_EQ(ReadFile(dir / "report.txt"), "new report\n") << c.what;
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"report.txt", "report.vlz"})) << c.what;
    }

    // A script that removes what was encoded loses nothing: two inputs with
    // one container name leave the second file in place.
    ScratchDir dir;
    WriteFile(dir / "report.md", "the markdown one\n");
    WriteFile(dir / "report.txt", "new report\n");
    const auto loop =
        RunProgram("/bin/sh", {"-c", "for f in report.md report.txt; do \"$0\" \"$f\" && rm \"$f\"; done", VlumoPath()},
                   dir.path());
    EXPECT_EQ(loop.exitStatus, 1) << "the last run was refused";
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"report.txt", "report.vlz"}));
    EXPECT_TRUE(ReadFile(dir / "report.vlz") == other);
    // -o names another container for it.
    const auto beside = Vlumo({"-o", "report-txt.vlz", "report.txt"}, dir.path());
    EXPECT_EQ(beside.exitStatus, 0) << beside.err;
    EXPECT_TRUE(ReadFile(dir / "report-txt.vlz") == fresh);
    EXPECT_TRUE(ReadFile(dir / "report.vlz") == other);
}

TEST(VlumoFailures, AnInputIsNeverReplacedByItsOwnContainer) {
    struct Case {
        const char* what;
        const char* arg;
        const char* input;
    };
    const std::vector<Case> cases = {
        {"its own name", "DATA.VLZ", "data.vlz"},
        {"another spelling", "data.Vlz", "data.vlz"},
        {"a symbolic link", "x.txt", "x.txt"},
        {"a hard link", "y.txt", "y.txt"},
        {"an input that links to the container", "z.txt", "z.vlz"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        WriteFile(dir / "data.vlz", "vlz and more: not a container yet");
        WriteFile(dir / "x.txt", "the x input");
        fs::create_symlink("x.txt", dir / "x.vlz");
        WriteFile(dir / "y.txt", "the y input");
        fs::create_hard_link(dir / "y.txt", dir / "y.vlz");
        WriteFile(dir / "z.vlz", "the z input, behind a link");
        fs::create_symlink("z.vlz", dir / "z.txt");
        const std::string before = ReadFile(dir / c.input);
        const auto r = Vlumo({c.arg}, dir.path());
        EXPECT_EQ(r.exitStatus, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what << ": a refused run prints no progress line";
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        EXPECT_EQ(ReadFile(dir / c.input), before) << c.what;
        EXPECT_TRUE(fs::is_symlink(dir / "x.vlz")) << c.what;
        ExpectNoTemporaryFiles(dir.path());
    }
}

// A write that fails half way (here: the file-size limit, as a full disk
// would) leaves the old container as it was and no temporary file.
TEST(VlumoFailures, AFailedWriteKeepsTheOldContainer) {
    ScratchDir dir;
    std::string input(300000, '\0');
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>((i * 7919) % 251);
    WriteFile(dir / "big.dat", input);
    const std::string old = reference::EncodeInMemory("old content\n", "BIG.DAT");
    WriteFile(dir / "big.vlz", old);
    // 20 blocks at the most, and a write past them fails instead of killing.
    const std::string limited = "ulimit -f 20; trap '' XFSZ; exec \"$0\" \"$@\"";
    const auto r = RunProgram("/bin/sh", {"-c", limited, VlumoPath(), "big.dat"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "vlumo: big.vlz: file too large\n");
    EXPECT_EQ(ReadFile(dir / "big.vlz"), old);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"big.dat", "big.vlz"}));
}

// A file whose size reads as 0 but which yields bytes changes between the
// length and the read; the run must not describe it with a wrong container.
TEST(VlumoFailures, AnInputThatChangesWhileReadIsRefused) {
    if (!fs::exists("/proc/version")) GTEST_SKIP() << "no /proc";
    ScratchDir dir;
    const auto r = Vlumo({"/proc/version"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vlumo: /proc/version: changed while it was read; no container written\n");
}

}  // namespace
