// vlumo as a user meets it: the real program run in a fresh directory, its
// console output, exit status and the files it leaves behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "host/cp437.h"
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

// ---------------------------------------------------------------- dispatch

TEST(VlumoDispatch, TheFirstMatchingTestDecides) {
    ScratchDir dir;
    // A 45-character argument is a name; 46 is too long. Both name real files.
    const std::string p45 = "abcdefghij/abcdefghij/abcdefghij/report01.txt";
    const std::string p46 = "abcdefghijk/abcdefghij/abcdefghij/report01.txt";
    const std::string e45 = "abcdefghij/abcdefghij/abcdefghij/report0\xC3\xA9.txt";  // 45 characters, 46 bytes
    ASSERT_EQ(p45.size(), 45u);
    ASSERT_EQ(p46.size(), 46u);
    for (const auto& p : {p45, p46, e45}) {
        fs::create_directories((dir / p).parent_path());
        WriteFile(dir / p, "hello");
    }
    WriteFile(dir / "a.vlz", "");
    WriteFile(dir / "a+b.txt", "plus");
    WriteFile(dir / "q.txt", "query");

    enum Kind { Help, TooLong, Listing, Encoding, Neither };
    struct Case {
        std::vector<std::string> args;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {{}, Help},
        {{"   "}, Help},
        {{"?"}, Help},
        {{"/?"}, Help},
        {{"q.txt?"}, Help},
        // The help box still, but a name that was not taken is no success.
        {{p46}, TooLong},
        {{p46 + "?"}, TooLong},
        {{"`"}, Listing},
        {{"x`?"}, Listing},  // the grave accent comes before "?"
        {{p45}, Encoding},
        {{e45}, Encoding},  // the length counts characters, not UTF-8 bytes
        {{"+"}, Neither},   // the about screen, before everything else
        {{"a+b.txt"}, Neither},
        {{"+`?"}, Neither},
    };
    for (const auto& c : cases) {
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        const auto r = Vlumo(c.args, dir.path(), "\n");
        const bool help = r.out.find("\xE2\x95\x94") == 0;
        const bool listing = r.out.rfind(" Bytes free\n") != std::string::npos;
        const bool encoding = r.out.find("encoding ") == 0;
        EXPECT_EQ(help, c.kind == Help || c.kind == TooLong) << what;
        EXPECT_EQ(listing, c.kind == Listing) << what;
        EXPECT_EQ(encoding, c.kind == Encoding) << what;
        if (c.kind == TooLong) {
            EXPECT_EQ(r.exitStatus, 1) << what;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
            EXPECT_NE(r.err.find("45"), std::string::npos) << r.err;
        } else if (c.kind != Neither) {
            EXPECT_EQ(r.exitStatus, 0) << what;
            EXPECT_EQ(r.err, "") << what;
        }
    }
    EXPECT_TRUE(fs::exists(dir / "abcdefghij/abcdefghij/abcdefghij/report01.vlz"));
    EXPECT_FALSE(fs::exists(dir / "abcdefghijk/abcdefghij/abcdefghij/report01.vlz"));
    EXPECT_TRUE(fs::exists(dir / "abcdefghij/abcdefghij/abcdefghij/report0\xC3\xA9.vlz"));
    // Nothing but the two encodings wrote a file.
    EXPECT_EQ(Entries(dir.path()),
              (std::vector<std::string>{"a+b.txt", "a.vlz", "abcdefghij", "abcdefghijk", "q.txt"}));
    EXPECT_EQ(fs::file_size(dir / "a.vlz"), 0u);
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
    EXPECT_NE(r.err.find("not found"), std::string::npos) << r.err;
}

// Only names with an 8.3 form are listed, in that form: a base of at most 8
// characters and an extension of at most 3, each exactly as on disk. The
// names one character past each limit are the ones an off-by-one lets in.
TEST(VlumoListing, OnlyNamesWithAnEightDotThreeFormAreListed) {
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
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[1], "abcdefgh.vlz      ");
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

TEST(VlumoEncoding, NamesAreFoundIgnoringCaseAndCreatedInLowerCase) {
    ScratchDir dir;
    WriteFile(dir / "REPORT.TXT", "report");
    auto r = Vlumo({"report.txt"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find(" rate:")), "encoding report.txt > report.vlz...");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"REPORT.TXT", "report.vlz"}));
    EXPECT_EQ(ReadFile(dir / "report.vlz").substr(8, 12), "REPORT.TXT  ");

    // An old container of any spelling is replaced under its own spelling.
    fs::rename(dir / "report.vlz", dir / "Report.VLZ");
    const auto size = fs::file_size(dir / "Report.VLZ");
    WriteFile(dir / "Report.VLZ", std::string(5000, 'o'));
    r = Vlumo({"Report.Txt"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"REPORT.TXT", "Report.VLZ"}));
    EXPECT_EQ(fs::file_size(dir / "Report.VLZ"), size) << "no old bytes remain";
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
// entry it means; a name part longer than the field is cut in the header, the
// file it comes back under is announced, and the file is the one typed.
TEST(VlumoEncoding, NamesAreReadAsTheyWereTyped) {
    ScratchDir dir;
    WriteFile(dir / "one two", "two words");
    WriteFile(dir / "name  ", "padded");
    WriteFile(dir / "name", "the neighbour without blanks");
    WriteFile(dir / "report01.text", "long extension");
    WriteFile(dir / "report01.tex", "its 8.3 reading, another file");
    auto r = Vlumo({"one", "two"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find(" rate:")), "encoding one two > one two.vlz...");
    EXPECT_EQ(ReadFile(dir / "one two.vlz").substr(8, 12), "ONE TWO     ");
    EXPECT_EQ(r.err, "");
    r = Vlumo({"name  "}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find(" rate:")), "encoding name   > name  .vlz...");
    EXPECT_EQ(ReadFile(dir / "name  .vlz").substr(8, 12), "NAME        ");
    r = Vlumo({"report01.text"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find(" rate:")), "encoding report01.text > report01.vlz...");
    EXPECT_EQ(r.err, "Note: the container keeps 12 characters of the name; unvlumo restores it as report01.tex.\n");
    const std::string container = ReadFile(dir / "report01.vlz");
    EXPECT_EQ(container.substr(8, 12), "REPORT01.TEX");
    EXPECT_EQ(container.substr(20, 8), DoubleBytes(14.0)) << "the file typed, not its 8.3 neighbour";
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"name", "name  ", "name  .vlz", "one two", "one two.vlz",
                                                             "report01.tex", "report01.text", "report01.vlz"}));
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

TEST(VlumoFailures, MissingOrUnusableInputsGiveTheNotFoundLines) {
    struct Case {
        const char* arg;
        const char* shown;  // lower-cased, as the progress line shows it
        const char* container;
        const char* named;  // as typed, upper-cased
    };
    const std::vector<Case> cases = {
        {"missing.txt", "missing.txt", "missing.vlz", "MISSING.TXT"},
        {"nodir/x.txt", "nodir/x.txt", "nodir/x.vlz", "NODIR/X.TXT"},
        {"sub", "sub", "sub.vlz", "SUB"},                  // a directory
        {"c:x.txt", "c:x.txt", "c:x.vlz", "C:X.TXT"},      // a drive names nothing
        {"pipe.txt", "pipe.txt", "pipe.vlz", "PIPE.TXT"},  // a FIFO is no file, and must not be waited on
        {"gone.txt", "gone.txt", "gone.vlz", "GONE.TXT"},  // a link to nothing
        {"longfilename.tx", "longfilename.tx", "longfilename.vlz", "LONGFILENAME.TX"},  // a neighbour is no match
        {"sub/..", "sub/..", "sub/.vlz", "SUB/.."},
    };
    // Where the name is there but is no file, a second line says what it is.
    const std::vector<std::pair<const char*, const char*>> really = {
        {"sub", "SUB is a directory, not a file.\n"},
        {"pipe.txt", "PIPE.TXT is a FIFO (a named pipe), not a file.\n"},
        {"gone.txt", "GONE.TXT is a link to nothing.\n"},
        {"sub/..", "SUB/.. names a directory, not a file.\n"},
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
        EXPECT_EQ(r.out, std::string("encoding ") + c.shown + " > " + c.container + "...Error: " + c.named +
                             " not found!\n" + kClosing)
            << c.arg;
        std::string err;
        for (const auto& [arg, line] : really)
            if (std::string(arg) == c.arg) err = line;
        EXPECT_EQ(r.err, err) << c.arg;
        EXPECT_EQ(Entries(dir.path()), before) << c.arg << ": nothing is created";
    }
}

// A control character can be in no file name: the run says so, instead of
// looking for a file. A character with no CP437 form arrives as one.
TEST(VlumoFailures, ANameWithAControlCharacterIsRefusedAsSuch) {
    struct Case {
        const char* arg;
        const char* shown;  // how the progress line shows it
    };
    // A control byte typed in a name shows as its glyph, never as itself.
    for (const Case c : {Case{"\x1B[2J", "\xE2\x86\x90[2j > \xE2\x86\x90[2j.vlz..."},
                         Case{"\xE6\x97\xA5.txt", "\xE2\x86\x92.txt > \xE2\x86\x92.vlz..."},
                         Case{"a\x01"
                              "b",
                              "a\xE2\x98\xBA"
                              "b > a\xE2\x98\xBA"
                              "b.vlz..."}}) {
        ScratchDir dir;
        WriteFile(dir / c.arg, "there");
        const auto r = Vlumo({c.arg}, dir.path());
        EXPECT_EQ(r.exitStatus, 1) << c.arg;
        EXPECT_EQ(r.out, std::string("encoding ") + c.shown + "\n") << c.arg;
        EXPECT_NE(r.err.find("control character"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        for (const char ch : r.err) EXPECT_FALSE(ch == '\x1B' || ch == '\x01') << c.arg;
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{c.arg});
    }
}

TEST(VlumoFailures, AnOldContainerThatCannotBeReplacedStaysAsItWas) {
    ScratchDir dir;
    WriteFile(dir / "report.txt", "new content");
    WriteFile(dir / "report.vlz", "OLD");
    fs::permissions(dir / "report.vlz", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto r = Vlumo({"report.txt"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("access denied"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir / "report.vlz"), "OLD");
    EXPECT_EQ(fs::status(dir / "report.vlz").permissions() & fs::perms::owner_write, fs::perms::none);
    ExpectNoTemporaryFiles(dir.path());

    // A directory of the container's name is no file to replace.
    ScratchDir other;
    WriteFile(other / "report.txt", "new content");
    fs::create_directory(other / "report.vlz");
    WriteFile(other / "report.vlz" / "inside", "kept");
    r = Vlumo({"report.txt"}, other.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(ReadFile(other / "report.vlz" / "inside"), "kept");
    ExpectNoTemporaryFiles(other.path());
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
        EXPECT_EQ(r.out.find("encoding "), 0u) << c.what;
        EXPECT_EQ(r.out.back(), '\n') << c.what << ": the progress line is ended";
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
    WriteFile(dir / "big.vlz", "OLD");
    // 20 blocks at the most, and a write past them fails instead of killing.
    const std::string limited = "ulimit -f 20; trap '' XFSZ; exec \"$0\" \"$@\"";
    const auto r = RunProgram("/bin/sh", {"-c", limited, VlumoPath(), "big.dat"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("disk full"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("PackPayload"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir / "big.vlz"), "OLD");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"big.dat", "big.vlz"}));
}

// A file whose size reads as 0 but which yields bytes changes between the
// length and the read; the run must not describe it with a wrong container.
TEST(VlumoFailures, AnInputThatChangesWhileReadIsRefused) {
    if (!fs::exists("/proc/version")) GTEST_SKIP() << "no /proc";
    ScratchDir dir;
    const auto r = Vlumo({"/proc/version"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "encoding /proc/version > /proc/version.vlz...\n");
    EXPECT_NE(r.err.find("changed"), std::string::npos) << r.err;
}

}  // namespace
