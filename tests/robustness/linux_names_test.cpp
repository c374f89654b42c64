// Linux names met by both programs: every usable name is encoded and comes
// back, and a name reaches the one entry spelled the same (letter case aside),
// never a neighbour whose 8.3 reading happens to match.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/robustness/robustness_support.h"
#include "tests/support/in_memory.h"

using namespace testing_support;
using namespace robustness;

namespace {

const std::string kKeep = "a neighbour that must stay as it was\n";

ProgramResult Vlumo(const std::string& arg, const fs::path& cwd) { return RunProgram(VlumoPath(), {arg}, cwd); }
ProgramResult Unvlumo(const std::string& arg, const fs::path& cwd) { return RunProgram(UnvlumoPath(), {arg}, cwd); }

std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& name : Entries(dir)) files[name] = ReadFile(dir / name);
    return files;
}

}  // namespace

// Each name is encoded beside itself and comes back exactly as it was: where
// the 12-character field cannot hold it (longer, another case, a character
// the field changes or cannot hold), the container's trailer does.
TEST(LinuxNames, EveryNameComesBackExactly) {
    struct Case {
        std::string file;       // as the file system spells it, and as typed
        std::string container;  // as created
        bool trailer;           // the field alone would not give the name back
    };
    const std::string p45 = "a-name-of-exactly-forty-five-characters.draft";
    ASSERT_EQ(p45.size(), 45u);
    const std::vector<Case> cases = {
        {"notes-2026.txt", "notes-2026.vlz", true},          // a long base
        {"backup.tar.gz", "backup.vlz", true},               // two dots
        {"verylongfilename", "verylongfilename.vlz", true},  // long, without a dot
        {"index.html", "index.vlz", false},                  // a four-letter extension
        {"Makefile", "makefile.vlz", true},                  // another case
        {"CONTRIBUTING.md", "contributing.vlz", true},
        {p45, "a-name-of-exactly-forty-five-characters.vlz", true},
        // Non-ASCII: twelve characters in fourteen bytes, cut.
        {"r\xC3\xA9sum\xC3\xA9 caf\xC3\xA9.txt", "r\xC3\xA9sum\xC3\xA9 caf\xC3\xA9.vlz", true},
        {"na\xC3\xAFve r\xC3\xA9sum\xC3\xA9.md", "na\xC3\xAFve r\xC3\xA9sum\xC3\xA9.vlz", true},
        {"\xC3\xBC"
         "ber.txt",
         "\xC3\xBC"
         "ber.vlz",
         false},                                         // non-ASCII, fits as it is
        {"\xE5\x9B\xBE.txt", "\xE5\x9B\xBE.vlz", true},  // a character CP437 has not
        {"price-\xE2\x82\xAC.txt", "price-\xE2\x82\xAC.vlz", true},
        {"photo[1].jpg", "photo[1].vlz", false},  // characters the PC refused
        {"x;y,z=1 <a>.txt", "x;y,z=1 <a>.vlz", true},
        {"abcdefghijkl", "abcdefghijkl.vlz", false},  // exactly the field
        {".profile", ".vlz", false},
        {"a:b.txt", "a:b.vlz", true},    // the field would lose "a:" as a drive
        {"x\\y.txt", "x\\y.vlz", true},  // a backslash is a letter of a name here
        {"two\nlines.txt", "two\nlines.vlz", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ScratchDir dir;
        const std::string content = "the content of " + c.file + "\n";
        WriteFile(dir / c.file, content);
        auto r = Vlumo(c.file, dir.path());
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.err, "");
        auto both = std::vector<std::string>{c.container, c.file};
        std::sort(both.begin(), both.end());
        EXPECT_EQ(Entries(dir.path()), both);
        const std::string container = ReadFile(dir / c.container);
        EXPECT_EQ(container.find("VLZn") != std::string::npos, c.trailer) << "a trailer only where it is needed";

        fs::remove(dir / c.file);
        r = Unvlumo(c.container, dir.path());
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(Entries(dir.path()), both);
        EXPECT_EQ(ReadFile(dir / c.file), content);
        ExpectNoTemporaryFiles(dir.path());

        // -n: the format's bytes alone; the name is then the field's, and
        // vlumo says so.
        fs::remove(dir / c.container);
        r = RunProgram(VlumoPath(), {"-n", c.file}, dir.path());
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(ReadFile(dir / c.container).find("VLZn"), std::string::npos);
        EXPECT_EQ(r.err.find("note: the container keeps 12 characters") != std::string::npos, c.trailer) << r.err;
    }
}

// The decoder restores whatever final part the encoder may now store.
TEST(LinuxNames, TheDecoderAcceptsEveryUsableStoredName) {
    struct Case {
        std::string stored;
        std::string restored;
    };
    for (const Case& c : std::vector<Case>{{"A.B.C", "a.b.c"},
                                           {"ABCDEFGHI.TX", "abcdefghi.tx"},
                                           {"PHOTO[1].JPG", "photo[1].jpg"},
                                           {"A*B?C.TXT", "a*b?c.txt"},
                                           {"X   .VLZ", "x   .vlz"},
                                           {"...", "..."}}) {
        SCOPED_TRACE(c.stored);
        ScratchDir dir;
        WriteFile(dir / "c.vlz", reference::EncodeInMemory("restored", c.stored));
        const auto r = Unvlumo("c", dir.path());
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out, "decoding c.vlz > " + c.restored + "...\ndone!\n");
        EXPECT_EQ(ReadFile(dir / c.restored), "restored");
        EXPECT_EQ(Entries(dir.path()).size(), 2u);
    }
}

// Entries a PC could never have held, whose 8.3 reading is the named file's:
// each stays exactly as it was, and the run works on the name as spelled.
TEST(LinuxNames, NeighbourNamesAreNeverReadOrReplaced) {
    struct Case {
        const char* what;
        std::vector<std::string> neighbours;  // hold kKeep
        const char* program;                  // "vlumo" or "unvlumo"
        const char* arg;
        std::vector<std::string> made;  // the files the run creates
    };
    const std::vector<Case> cases = {
        {"a container with more letters", {"report.vlzbackup"}, "vlumo", "report.txt", {"report.vlz"}},
        {"an editor's backup of a container", {"report.vlz~"}, "vlumo", "report.txt", {"report.vlz"}},
        {"an old container", {"report.vlzold", "report.vlz.bak"}, "vlumo", "report.txt", {"report.vlz"}},
        {"an input with more letters", {"report.txtx", "report.tx"}, "vlumo", "report.txt", {"report.vlz"}},
        {"a restored file's backup", {"notes.txt~", "notes.txt.bak"}, "unvlumo", "notes", {"notes.txt"}},
        {"a restored file with more letters", {"notes.txtold", "notes.tx"}, "unvlumo", "notes", {"notes.txt"}},
        {"only the input's backup is there", {"alone.txt~"}, "vlumo", "alone.txt", {}},
        {"only a container with more letters", {"gone.vlzx"}, "unvlumo", "gone", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        for (const auto& name : c.neighbours) WriteFile(dir / name, kKeep);
        WriteFile(dir / "report.txt", "the report\n");
        WriteFile(dir / "notes.vlz", reference::EncodeInMemory("the notes\n", "NOTES.TXT"));
        const auto before = Snapshot(dir.path());
        const auto r = std::string(c.program) == "vlumo" ? Vlumo(c.arg, dir.path()) : Unvlumo(c.arg, dir.path());
        EXPECT_EQ(r.exitStatus, c.made.empty() ? 1 : 0) << r.err;
        auto after = Snapshot(dir.path());
        for (const auto& name : c.made) {
            EXPECT_EQ(after.count(name), 1u) << name << " was not made";
            after.erase(name);
        }
        EXPECT_EQ(after, before) << "a file the run was not asked for changed or appeared";
    }
    // What was made is what was asked for.
    ScratchDir dir;
    WriteFile(dir / "notes.txt~", kKeep);
    WriteFile(dir / "notes.vlz", reference::EncodeInMemory("the notes\n", "NOTES.TXT"));
    ASSERT_EQ(Unvlumo("notes", dir.path()).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "notes.txt"), "the notes\n");
}

// Entries that differ only in letter case: the spelling typed, then the lower
// case one, then the first in byte order; the others stay as they are.
TEST(LinuxNames, AmongCaseVariantsTheTypedSpellingWins) {
    struct Case {
        std::vector<std::string> present;
        const char* arg;
        const char* chosen;  // the input the container must hold
    };
    const std::vector<Case> cases = {
        {{"data.txt", "DATA.TXT"}, "data.txt", "data.txt"},
        {{"data.txt", "DATA.TXT"}, "DATA.TXT", "DATA.TXT"},
        {{"data.txt", "DATA.TXT", "Data.txt"}, "Data.txt", "Data.txt"},
        {{"data.txt", "DATA.TXT"}, "Data.Txt", "data.txt"},
        {{"DATA.TXT", "Data.txt"}, "dAtA.txt", "DATA.TXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        ScratchDir dir;
        for (const auto& name : c.present) WriteFile(dir / name, "the content of " + name);
        const auto r = Vlumo(c.arg, dir.path());
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        for (const auto& name : c.present) EXPECT_EQ(ReadFile(dir / name), "the content of " + name);
        fs::create_directory(dir / "check");
        fs::rename(dir / "data.vlz", dir / "check/data.vlz");
        ASSERT_EQ(Unvlumo("check/data", dir.path()).exitStatus, 0);
        // Back under the spelling of the file it was made from.
        EXPECT_EQ(ReadFile(dir / "check" / c.chosen), std::string("the content of ") + c.chosen);
        EXPECT_EQ(Entries(dir / "check"), (std::vector<std::string>{c.chosen, "data.vlz"}));
    }

    // The decoder restores into the spelling it prints, exactly, and leaves
    // every other spelling alone.
    ScratchDir dir;
    WriteFile(dir / "DATA.TXT", kKeep);
    WriteFile(dir / "Data.txt", kKeep);
    WriteFile(dir / "data.vlz", reference::EncodeInMemory("new", "DATA.TXT"));
    const auto r = Unvlumo("data", dir.path());
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "decoding data.vlz > data.txt...\ndone!\n");
    EXPECT_EQ(ReadFile(dir / "data.txt"), "new");
    EXPECT_EQ(ReadFile(dir / "DATA.TXT"), kKeep);
    EXPECT_EQ(ReadFile(dir / "Data.txt"), kKeep);
}
