// The container listing: the PC's columns for the names that have an 8.3
// form, every other container whole on a line of its own.

#include "host/listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using Lines = std::vector<std::string>;

// Checks which directory entries the container listing picks and how it lays them out, first on
// hand-made entry lists, then through vlumo itself in a scratch directory. ListingLines takes
// entries and a pattern and returns finished lines, while EntryMatches is tried alone on single
// names. The last test expects the same layout from the program, between a line with the directory
// and a line with the free space.
TEST(ListingLines, ColumnsForPcNamesThenEveryOtherContainerOnItsOwnLine) {
    struct Case {
        const char* what;
        std::vector<host::DirectoryEntry> entries;
        Lines lines;
    };
    // A column cell is 18 characters, four to a line: the base padded to 8, the extension with its
    // dot, then blanks or <DIR>. The whole names that follow are in byte order, so a\nb comes
    // before a+b and a.b.
    const std::vector<Case> cases = {
        {"8.3 names only: the columns as ever, any order in",
         {{"c.VLZ"}, {"b.vlz"}, {"d\xC3\xA9.vlz"}, {"a.vlz"}, {"sub.vlz", true}},
         {"a       .vlz      b       .vlz      c       .VLZ      d\x82      .vlz      ", "sub     .vlz<DIR> "}},
        {"four columns end their line, then the closing line end",
         {{"a.vlz"}, {"b.vlz"}, {"c.vlz"}, {"d.vlz"}},
         {"a       .vlz      b       .vlz      c       .vlz      d       .vlz      ", ""}},
        {"long, blank, several-dot and other names after the columns",
         {{"my report.vlz"},
          {"abcdefghi.vlz"},
          {"a.b.vlz"},
          {"UPPER.VLZ"},
          {"x.vlz", true},
          {"old stuff.vlz", true},
          {"a+b.vlz"},
          {"snow\xE2\x98\x83.vlz"},  // no CP437 form: the stand-in glyph
          {"a\nb.vlz"},              // a line end in a name stays one byte
          {".hidden.vlz"},
          {"notes.txt"},
          {"report.vlz.txt"},
          {"trailing.vlz "},
          {"vlz"}},
         {"UPPER   .VLZ      x       .vlz<DIR> ", "a\nb.vlz", "a+b.vlz", "a.b.vlz", "abcdefghi.vlz", "my report.vlz",
          "old stuff.vlz <DIR>", "snow\x1A.vlz"}},
        {"no 8.3 name: no column line at all",
         {{"my report.vlz"}, {"abcdefghi.vlz"}},
         {"abcdefghi.vlz", "my report.vlz"}},
        {"no container at all", {{"notes.txt"}, {".x.vlz"}, {"vlz"}}, {}},
        {"an empty directory", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(host::ListingLines(c.entries, "*.vlz"), c.lines) << c.what;
}

TEST(ListingLines, PatternFieldsMatchTheBaseAndTheLastExtension) {
    EXPECT_TRUE(host::EntryMatches("my report.vlz", "*.VLZ"));
    EXPECT_TRUE(host::EntryMatches("a.b.vlz", "a.b.vlz"));
    EXPECT_TRUE(host::EntryMatches("abcdefghi.vlz", "?bcdefghi.*"));
    // One ? stands for one character, so a base of nine is not cut down to match.
    EXPECT_FALSE(host::EntryMatches("abcdefghi.vlz", "?.*"));
    EXPECT_FALSE(host::EntryMatches("x.vlz.txt", "*.vlz"));
    EXPECT_FALSE(host::EntryMatches("..", "*"));
}

// The listing as vlumo prints it, in a real directory.
TEST(ListingLines, VlumoListsEveryContainerOfTheDirectory) {
    ScratchDir dir;
    for (const char* name : {"my report.vlz", "abcdefghi.vlz", "a.b.vlz", "UPPER.VLZ", "notes.txt"})
        WriteFile(dir / name, "");
    fs::create_directory(dir / "x.vlz");
    const auto r = RunProgram(VlumoPath(), {"`"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const Lines lines = Cp437Lines(r.out);
    // Six lines: the directory, one column line, three whole names and the free space; notes.txt
    // gets none. The indexing below relies on this count.
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[0], fs::canonical(dir.path()).string());
    EXPECT_EQ(lines[1], "UPPER   .VLZ      x       .vlz<DIR> ");
    EXPECT_EQ(Lines(lines.begin() + 2, lines.end() - 1), (Lines{"a.b.vlz", "abcdefghi.vlz", "my report.vlz"}));
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"( [0-9]+ Bytes free)"))) << lines.back();

    // With no container the directory line still goes to standard output, but the free-space line
    // is missing and the status is 1.
    ScratchDir none;
    WriteFile(none / "notes.txt", "");
    const auto empty = RunProgram(VlumoPath(), {"`"}, none.path());
    EXPECT_EQ(empty.exitStatus, 1);
    EXPECT_EQ(empty.out, fs::canonical(none.path()).string() + "\n");
    EXPECT_EQ(empty.err, "vlumo: *.vlz: no such file\n");
}

}  // namespace
