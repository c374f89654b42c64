// Names and texts at the host's edge: the command tail, CP437 conversion, the
// 8.3 rules, the names each program derives, and where a name lands on disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "decoder/restored_names.h"
#include "encoder/container.h"
#include "encoder/container_names.h"
#include "host/command_tail.h"
#include "host/cp437.h"
#include "host/dos_name.h"
#include "host/failure.h"
#include "host/path.h"
#include "host/text.h"
#include "tests/support/reference.h"
#include "tests/support/run_program.h"

namespace {

using testing_support::ScratchDir;
using testing_support::WriteFile;

// ---------------------------------------------------------------- command tail

TEST(CommandTail, JoinsTrimsAndUpperCases) {
    struct Case {
        std::vector<const char*> args;
        std::string tail;
    };
    // Joining comes before trimming: an empty word and x join to a blank and x, and the trim then
    // leaves X. No arguments at all give an empty tail.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"report.txt"}, "REPORT.TXT"},
        {{"  a b  "}, "A B  "},                // leading blanks go, trailing and inner stay
        {{"ONE", "TWO"}, "ONE TWO"},           // one text, joined by one blank
        {{"", "x"}, "X"},                      // an empty first word leaves a leading blank
        {{"one\rtwo"}, "ONE"},                 // cut before a carriage return
        {{"caf\xC3\xA9.txt"}, "CAF\x82.TXT"},  // é is CP437 0x82, and only a..z change case
        {{"\xE6\x97\xA5.txt"}, "\x1A.TXT"},    // no CP437 form: a byte no name may hold
        {{"a`b+c?d~e"}, "A`B+C?D~E"},
    };
    for (const auto& c : cases) {
        // A program name comes first, as in a real argv, and must not show up in the tail.
        std::vector<const char*> argv = {"prog"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const int argc = static_cast<int>(argv.size());
        EXPECT_EQ(reference::CommandTail(argc, argv.data()), c.tail) << (c.args.empty() ? "(none)" : c.args[0]);
        // The typed tail is the same text before upper-casing.
        const std::string typed = reference::TypedCommandTail(argc, argv.data());
        // Upper-casing swaps byte for byte once the text is CP437, so a position in one tail is
        // the same position in the other. The accented name above is 8 bytes long in both forms,
        // though its argument has 9.
        EXPECT_EQ(typed.size(), c.tail.size());
        EXPECT_EQ(host::UpperCase(typed), c.tail);
    }
    // Letter case survives in the typed tail, while the two leading blanks still go.
    const char* mixed[] = {"prog", "  Notes-2026.Txt"};
    EXPECT_EQ(reference::TypedCommandTail(2, mixed), "Notes-2026.Txt");
}

// ---------------------------------------------------------------- CP437

TEST(Cp437, EveryByteSurvivesTheRoundTripAndNothingDrivesTheTerminal) {
    // Zero is left out because it cannot come back: it shows as a blank, and a blank converts to
    // 0x20. It has its own check after the loop.
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = host::Cp437ToUtf8(byte);
        // Byte 0x1B, for one, must turn into a picture and not stay an escape that a terminal
        // would obey. The cast matters where plain char is signed: UTF-8 bytes from 0x80 up would
        // be negative there and fall below 0x20.
        for (const char c : utf8) ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << "byte " << b;
        // Starts false, so the check below also proves that the conversion set it.
        bool exact = false;
        EXPECT_EQ(host::Utf8ToCp437(utf8, &exact), byte) << "byte " << b;
        EXPECT_TRUE(exact) << "byte " << b;
    }
    EXPECT_EQ(host::Cp437ToUtf8(std::string(1, '\0')), " ");  // a zero byte shows as a blank
}

// The upper half as the PC shows it, 16 glyphs a row from 0x80 to 0xFF.
TEST(Cp437, UpperHalfShowsThePcGlyphs) {
    const std::string expected =
        "ÇüéâäàåçêëèïîìÄÅ"
        "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
        "áíóúñÑªº¿⌐¬½¼¡«»"
        "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
        "└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
        "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
        "αßΓπΣσµτΦΘΩδ∞φε∩"
        "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
    std::string upper;
    // The counter is an int because an unsigned char would wrap from 0xFF to 0 and never reach
    // 0x100.
    for (int b = 0x80; b < 0x100; ++b) upper.push_back(static_cast<char>(b));
    EXPECT_EQ(host::Cp437ToUtf8(upper), expected);

    // The control bytes, too, have pictures on a PC screen.
    std::string low;
    for (int b = 0x01; b < 0x20; ++b) low.push_back(static_cast<char>(b));
    // 0x7F lies outside the run from 0x01 to 0x1F but has a picture too, the last one expected
    // below.
    low.push_back('\x7F');
    EXPECT_EQ(host::Cp437ToUtf8(low),
              "☺☻♥♦♣♠•◘○◙♂♀♪♫☼"
              "►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
              "⌂");
}

TEST(Cp437, KnownGlyphsAndUnmappableText) {
    struct Glyph {
        unsigned char byte;
        const char* utf8;
    };
    // The expected texts are spelled as UTF-8 bytes, so this check does not depend on how the
    // compiler reads accented or drawn characters in the source. Byte 0xC9, for example, must give
    // U+2554, which is E2 95 94 in UTF-8.
    for (const Glyph g :
         {Glyph{0xC9, "\xE2\x95\x94"}, Glyph{0xCD, "\xE2\x95\x90"}, Glyph{0xBA, "\xE2\x95\x91"},
          Glyph{0x82, "\xC3\xA9"}, Glyph{0xE1, "\xC3\x9F"}, Glyph{0x01, "\xE2\x98\xBA"}, Glyph{0x1B, "\xE2\x86\x90"},
          Glyph{0x7F, "\xE2\x8C\x82"}, Glyph{0xFF, "\xC2\xA0"}, Glyph{'A', "A"}})
        EXPECT_EQ(host::Cp437ToUtf8(std::string(1, static_cast<char>(g.byte))), g.utf8) << int(g.byte);

    // Whatever is no well-formed UTF-8 with a CP437 form becomes the
    // unmappable byte: never a separator or a dot in disguise.
    for (const std::string bad :
         {"\xE6\x97\xA5", "\xC0\xAF", "\xE0\x80\xAE", "\xED\xA0\x80", "\xC3", "\xFF", "\xF0\x9F\x98\x80"}) {
        // The inputs are two well-formed characters that CP437 lacks, overlong spellings of a
        // slash (C0 AF) and a dot (E0 80 AE), a surrogate, a sequence cut short and a byte that
        // UTF-8 does not use. The flag starts true, so the conversion itself has to clear it.
        bool exact = true;
        const std::string cp = host::Utf8ToCp437(bad, &exact);
        EXPECT_FALSE(exact);
        // How many unmappable bytes one input yields is left open; a different byte among them is
        // what fails.
        EXPECT_EQ(cp.find_first_not_of(static_cast<char>(host::kUnmappable)), std::string::npos);
    }
}

// ---------------------------------------------------------------- 8.3 rules

TEST(DosName, ReadsAndRefusesAsThePcDoes) {
    struct Case {
        const char* part;
        bool ok;
        const char* base;
        const char* extension;
    };
    // A long base is treated in two ways. Without a dot, eight characters become the base and the
    // next three the extension, so ABCDEFGHIJKLM gives ABCDEFGH and IJK and loses LM. With a dot,
    // as in LONGFILENAME.TXT, the name is refused. Letter case is left as it came.
    const std::vector<Case> cases = {
        {"REPORT.TXT", true, "REPORT", "TXT"},
        {"name", true, "name", ""},
        {"X.", true, "X", ""},
        {"REPORT01.TEXT", true, "REPORT01", "TEX"},  // extension cut after 3
        {"ABCDEFGHIJ", true, "ABCDEFGH", "IJ"},      // long base without dot: base + extension
        {"ABCDEFGHIJKLM", true, "ABCDEFGH", "IJK"},
        {"NAME  ", true, "NAME", ""},  // trailing blanks do not count
        {"NAME  .TX ", true, "NAME", "TX"},
        {"MY FILE.TXT", true, "MY FILE", "TXT"},
        {"LONGFILENAME.TXT", false, "", ""},  // long base before a dot
        {"A.B.C", false, "", ""},
        {"A..B", false, "", ""},
        {".PROFILE", false, "", ""},
        {"", false, "", ""},
        {"   ", false, "", ""},
        {"\x01"
         "ABC",
         false, "", ""},
        {"AB\x1F", false, "", ""},
    };
    for (const auto& c : cases) {
        const auto name = host::ParseDosName(c.part);
        // This has to stop the test on a mismatch, because the lines below read through the
        // optional and it must not be empty there.
        ASSERT_EQ(name.has_value(), c.ok) << c.part;
        if (!c.ok) continue;
        EXPECT_EQ(name->base, c.base) << c.part;
        EXPECT_EQ(name->extension, c.extension) << c.part;
    }
    // Each character stands between two good letters, so it alone can cause the refusal. The
    // std::string matters: a loop over the bare literal would also visit its closing zero byte.
    for (const char refused : std::string("\"+,:;<=>[]|*?"))
        EXPECT_FALSE(host::ParseDosName(std::string("A") + refused + "B")) << refused;

    for (const char* fits : {"REPORT.TXT", "a.vlz", "ABCDEFGH.IJK"}) EXPECT_TRUE(host::FitsDosName(fits)) << fits;
    // Fitting is stricter than parsing. The first four names here can be read as 8.3, but not
    // without losing something: report01.text would lose its last letter, x. its dot and NAME its
    // trailing blanks.
    for (const char* not_ : {"report01.text", "ABCDEFGHIJ", "NAME  ", "x.", "longfilename.vlz"})
        EXPECT_FALSE(host::FitsDosName(not_)) << not_;
}

// ---------------------------------------------------------------- derived names

TEST(EncoderNames, ContainerAndStoredNameComeFromTheFinalPart) {
    struct Case {
        const char* input;
        const char* container;
        const char* stored;
    };
    // The container name drops all from the first dot of the final part on and adds .vlz; the
    // stored name keeps the final part whole. ARCHIVE.TAR.GZ therefore goes into ARCHIVE.vlz under
    // its full name, and .PROFILE, whose first dot leads, into plain .vlz. Slash and backslash
    // both end a directory part, even mixed in one path.
    const std::vector<Case> cases = {
        {"REPORT.TXT", "REPORT.vlz", "REPORT.TXT"},
        {"NAME", "NAME.vlz", "NAME"},
        {"NAME  ", "NAME  .vlz", "NAME  "},
        {"ARCHIVE.TAR.GZ", "ARCHIVE.vlz", "ARCHIVE.TAR.GZ"},
        {"C:\\DOCS\\REPORT.TXT", "C:\\DOCS\\REPORT.vlz", "REPORT.TXT"},
        {"A:NAME.TXT", "A:NAME.vlz", "A:NAME.TXT"},  // a drive prefix is no directory
        // A dot in a directory part no longer decides: the container stays beside its input.
        {"A.B\\C.TXT", "A.B\\C.vlz", "C.TXT"},
        {"..\\X.TXT", "..\\X.vlz", "X.TXT"},
        {"../X.TXT", "../X.vlz", "X.TXT"},
        {"./REPORT.TXT", "./REPORT.vlz", "REPORT.TXT"},
        {"DOCS/REPORT.TXT", "DOCS/REPORT.vlz", "REPORT.TXT"},
        {"A/B\\C/D.E", "A/B\\C/D.vlz", "D.E"},
        {".PROFILE", ".vlz", ".PROFILE"},
        {"DIR/", "DIR/.vlz", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vlz::ContainerNameFor(c.input), c.container) << c.input;
        // StripDirectory leaves a drive prefix alone, so A:NAME.TXT is stored with its A:. The
        // decoder's FinalComponent takes that prefix off when the name is read back.
        EXPECT_EQ(vlz::StripDirectory(c.input), c.stored) << c.input;
    }
}

// The name a cut stored name comes back under, as the encoder announces it.
TEST(EncoderNames, RestoredNameOfTheStoredField) {
    struct Case {
        const char* final;
        const char* restored;
    };
    // The field keeps 12 characters: NOTES-2026.TXT is cut to NOTES-2026.T. Trailing blanks go
    // after the cut, so ABCDEFGHIJK LM, cut right behind its blank, comes back as abcdefghijk. A
    // single letter before a colon is dropped as a drive, while AB: and DPKG:: stay.
    for (const Case c :
         {Case{"NOTES-2026.TXT", "notes-2026.t"}, Case{"VERYLONGFILENAME", "verylongfile"},
          Case{"REPORT01.TEXT", "report01.tex"}, Case{"BACKUP.TAR.GZ", "backup.tar.g"},
          Case{"ABCDEFGHIJK LM", "abcdefghijk"}, Case{"X.TXT", "x.txt"}, Case{"AB:CDEFGHIJKLMN", "ab:cdefghijk"},
          Case{"DPKG::VENDOR::DEVUAN.3PERL.GZ", "dpkg::vendor"}, Case{"A:NAME.TXT", "name.txt"}}) {
        // One field feeds both programs' code. If either side changes its cutting, trimming or
        // prefix rule alone, the name announced when packing differs from the one used when
        // restoring.
        const auto field = vlz::StoredNameField(c.final);
        EXPECT_EQ(vlz::RestoredNameOf(field), c.restored) << c.final;
        // The decoder's own reading of the field says the same.
        EXPECT_EQ(host::LowerCase(unvlz::FinalComponent(std::string(field.begin(), field.end()))), c.restored)
            << c.final;
    }
}

TEST(DecoderNames, CompletionPrefixAndFinalComponent) {
    struct Completion {
        const char* argument;
        const char* container;
    };
    // The extension is added when the final part has no dot. DIR.OLD\X gets it, since that dot
    // belongs to the directory, while A.B and ./X.OLD are taken as complete.
    for (const Completion c :
         {Completion{"X", "X.vlz"}, Completion{"REPORT.VLZ", "REPORT.VLZ"}, Completion{"A.B", "A.B"},
          Completion{"DOC\\README", "DOC\\README.vlz"}, Completion{"DIR.OLD\\X", "DIR.OLD\\X.vlz"},
          Completion{"../BACKUP/REPORT", "../BACKUP/REPORT.vlz"}, Completion{"./X.OLD", "./X.OLD"}})
        EXPECT_EQ(unvlz::CompleteContainerName(c.argument), c.container) << c.argument;

    struct Prefix {
        const char* container;
        const char* prefix;
    };
    // The prefix runs up to and including the last slash or backslash, and a colon does not end
    // it. A:X.VLZ and backup-10:30.vlz thus both have an empty prefix, and the separator in the
    // others is kept as written.
    for (const Prefix p : {Prefix{"C:\\A\\B\\X.VLZ", "C:\\A\\B\\"}, Prefix{"A:X.VLZ", ""},
                           Prefix{"backup-10:30.vlz", ""}, Prefix{"d/backup-10:30.vlz", "d/"}, Prefix{"X.VLZ", ""},
                           Prefix{"docs/x.vlz", "docs/"}, Prefix{"a/b\\c.vlz", "a/b\\"}, Prefix{"../x.vlz", "../"}})
        EXPECT_EQ(unvlz::DirectoryPrefix(p.container), p.prefix) << p.container;

    struct Final {
        const char* stored;
        const char* final;
    };
    // The fields are 12 characters, padded with blanks. Padding, directory parts and a one-letter
    // drive prefix all go, so SUB\C:D.TXT loses two prefixes and leaves D.TXT. A leading blank
    // belongs to the name. An empty result is possible, from a blank field as well as from a bare
    // B: or SUB\.
    for (const Final f :
         {Final{"README.TXT  ", "README.TXT"}, Final{"NAME        ", "NAME"}, Final{"..\\X.TXT    ", "X.TXT"},
          Final{"C:X.TXT     ", "X.TXT"}, Final{"A/B.TXT     ", "B.TXT"}, Final{"A:NAME.TXT  ", "NAME.TXT"},
          Final{"DPKG::VENDOR", "DPKG::VENDOR"}, Final{"XY:Z.TXT    ", "XY:Z.TXT"}, Final{"B:          ", ""},
          Final{"SUB\\C:D.TXT ", "D.TXT"}, Final{" LEAD.TXT   ", " LEAD.TXT"}, Final{"SUB\\        ", ""},
          Final{"            ", ""}})
        EXPECT_EQ(unvlz::FinalComponent(f.stored), f.final) << f.stored;
}

// Restoring and listing take a container's name by this one rule, so a
// listing never shows a name the restore would not use.
TEST(DecoderNames, TheRestoredNameComesFromTheTrailerElseTheStoredField) {
    using unvlz::RestoredNameProblem;
    struct Case {
        const char* what;
        const char* stored;
        // No value means a container without a trailer, an empty string a trailer that holds no
        // name. Both fall back to the stored field.
        std::optional<std::string> trailer;
        bool storedOnly;
        std::string name;
        RestoredNameProblem problem;
    };
    // A trailer's name keeps its letter case, while the stored name comes back in lower case. A
    // trailer with an unusable name is a problem of its own and does not fall back: with .. in the
    // trailer, the good X.TXT in the field is not used. The length limit is exact, 255 characters
    // pass and 256 do not, which is the usual Linux limit for one file name.
    const std::vector<Case> cases = {
        {"the trailer's exact name", "REPORT 2026.", "Report 2026.csv", false, "Report 2026.csv",
         RestoredNameProblem::None},
        {"a trailer's path gives its last part", "PASSWD      ", "../../etc/passwd", false, "passwd",
         RestoredNameProblem::None},
        {"a trailer's name that names no file", "X.TXT       ", "..", false, "..",
         RestoredNameProblem::UnusableTrailerName},
        {"a trailer's name too long for a file name here", "X.TXT       ", std::string(256, 'x'), false,
         std::string(256, 'x'), RestoredNameProblem::UnusableTrailerName},
        {"a trailer's name as long as a file name here", "X.TXT       ", std::string(255, 'x'), false,
         std::string(255, 'x'), RestoredNameProblem::None},
        {"-n sets the trailer aside", "DATA.TXT    ", "Data.txt", true, "data.txt", RestoredNameProblem::None},
        {"a trailer with no name", "DATA.TXT    ", "", false, "data.txt", RestoredNameProblem::None},
        {"no trailer", "..\\X.TXT    ", std::nullopt, false, "x.txt", RestoredNameProblem::None},
        {"a blank field, from standard input", "            ", std::nullopt, false, "",
         RestoredNameProblem::NoStoredName},
        {"a field whose final part names no file", "SUB\\..      ", std::nullopt, false, "..",
         RestoredNameProblem::UnusableStoredName},
    };
    for (const Case& c : cases) {
        // A null pointer says there is no trailer. Otherwise the address is that of the string
        // inside the case, which outlives the call.
        const auto got = unvlz::RestoredNameFor(c.stored, c.trailer ? &*c.trailer : nullptr, c.storedOnly);
        EXPECT_EQ(got.problem, c.problem) << c.what;
        // The name is compared in the failing cases too: an unusable one comes back unchanged
        // beside its problem, for instance .. or the 256 letters.
        EXPECT_EQ(got.name, c.name) << c.what;
    }
}

// ---------------------------------------------------------------- Locate

class LocateTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each TEST_F, so each test starts from its own tree. The
    // tree needs a file system that tells letter case apart, or tie3/Dir and tie3/dir would be one
    // directory and the tie cases would mean nothing.
    void SetUp() override {
        for (const char* sub : {"Docs/Sub", "tie1", "tie2", "tie3/Dir", "tie3/dir", "Caf\xC3\xA9"})
            std::filesystem::create_directories(dir / sub);
        WriteFile(dir / "tie3" / "Dir" / "f.txt", "");
        WriteFile(dir / "tie3" / "dir" / "f.txt", "");
        WriteFile(dir / "Caf\xC3\xA9" / "x.txt", "");
        WriteFile(dir / "Docs" / "Report.TXT", "r");
        WriteFile(dir / "Docs" / "Sub" / "x.txt", "x");
        // One of these three is all lower case, so a request like mIX.txt, which matches none of
        // them exactly, has to end at mix.txt.
        for (const char* name : {"Mix.TXT", "mix.txt", "MIX.TXT"}) WriteFile(dir / "tie1" / name, "");
        // No lower-case spelling exists here, so byte order decides: R is 0x52 and r is 0x72, and
        // Report.txt wins over rePort.txt.
        for (const char* name : {"rePort.txt", "Report.txt"}) WriteFile(dir / "tie2" / name, "");
        // Some of these are there to be missed. REPORT01.TEXT must not end at report01.tex, which
        // is its 8.3 reading, and the two files called name differ just in trailing blanks, so a
        // lookup that trims would mix them up.
        for (const char* name : {"abcdefghij", "report01.tex", "name", "caf\xC3\xA9.txt", "\xE6\x97\xA5.txt",
                                 "Notes-2026.txt", "backup.tar.gz", "a*b[1].txt", "name  "})
            WriteFile(dir / name, "");
        // A regular file that a later test uses as a directory part, in PLAIN/X.TXT.
        WriteFile(dir / "plain", "");
    }
    // Plain text joining, so backslashes, doubled slashes and control bytes reach Locate as
    // written. An empty name would leave a trailing slash, which is why the loop below treats an
    // empty directory on its own.
    std::string At(const std::string& name) const { return dir.path().string() + "/" + name; }

    ScratchDir dir;
};

TEST_F(LocateTest, ANameMeansTheEntrySpelledTheSameLetterCaseAside) {
    struct Case {
        std::string name;
        std::string typed;      // the same name as typed; empty: as given
        std::string directory;  // relative to the scratch directory
        std::string entry;
        bool exists;
    };
    const std::vector<Case> cases = {
        {"DOCS/REPORT.TXT", "", "Docs", "Report.TXT", true},
        {"docs\\sub\\X.TXT", "", "Docs/Sub", "x.txt", true},
        {"DOCS/SUB/../REPORT.TXT", "", "Docs/Sub/..", "Report.TXT", true},
        {"DOCS//REPORT.TXT", "", "Docs", "Report.TXT", true},
        // The spelling as typed, then the lower-case one, then the first in byte order.
        {"tie1/MIX.TXT", "", "tie1", "MIX.TXT", true},
        {"tie1/Mix.TXT", "", "tie1", "Mix.TXT", true},
        {"tie1/mIX.txt", "", "tie1", "mix.txt", true},
        {"TIE1/MIX.TXT", "tie1/Mix.TXT", "tie1", "Mix.TXT", true},  // the tail is upper case; the typing decides
        {"TIE1/MIX.TXT", "tie1/mIX.txt", "tie1", "mix.txt", true},
        {"TIE1/MIX.TXT", "TIE1/OTHER.X", "tie1", "MIX.TXT", true},  // not the same name: no say
        {"tie2/REPORT.TXT", "", "tie2", "Report.txt", true},
        {"tie3/DIR/F.TXT", "", "tie3/dir", "f.txt", true},  // directory parts break ties the same way
        {"tie3/Dir/F.TXT", "", "tie3/Dir", "f.txt", true},
        {"TIE3/DIR/F.TXT", "tie3/Dir/f.txt", "tie3/Dir", "f.txt", true},
        {"CAF\x82/X.TXT", "", "Caf\xC3\xA9", "x.txt", true},
        // Linux names: any length, any number of dots, the PC's refused characters.
        {"NOTES-2026.TXT", "", "", "Notes-2026.txt", true},
        {"BACKUP.TAR.GZ", "", "", "backup.tar.gz", true},
        {"A*B[1].TXT", "", "", "a*b[1].txt", true},
        {"ABCDEFGHIJ", "", "", "abcdefghij", true},
        {"CAF\x82.TXT", "", "", "caf\xC3\xA9.txt", true},
        {"NAME  ", "", "", "name  ", true},                 // blanks are part of the spelling
        {"REPORT01.TEXT", "", "", "report01.text", false},  // never the entry its 8.3 reading means
        {"ABCDEFGH.IJ", "", "", "abcdefgh.ij", false},
        {"NAME", "", "", "name", true},
        {"BACKUP.TAR", "", "", "backup.tar", false},
        // Nothing there: the lower-case spelling, for creating.
        {"DOCS/NEW.TXT", "", "Docs", "new.txt", false},
        {"NEW.TXT  ", "", "", "new.txt  ", false},
        {"CAF\x82.VLZ", "", "", "caf\xC3\xA9.vlz", false},
        {"VERYLONGFILENAME.VLZ", "", "", "verylongfilename.vlz", false},
    };
    for (const auto& c : cases) {
        // An empty typed name is passed on empty. Sent through At, it would become the scratch
        // directory with a slash behind it, and the cases without a typed name would no longer
        // test that.
        const host::NativeLocation where = host::Locate(At(c.name), c.typed.empty() ? "" : At(c.typed));
        const std::string expectedDirectory = c.directory.empty() ? dir.path().string() : At(c.directory);
        // The way to the directory is kept step by step: DOCS/SUB/.. comes back as Docs/Sub/.. and
        // is not folded to Docs, though a doubled slash does shrink to one.
        EXPECT_EQ(where.directory, expectedDirectory) << c.name << " typed " << c.typed;
        // The name goes in as CP437 and the entry comes out as UTF-8, byte 0x82 as C3 A9. This
        // holds for a missing file too, where the entry is the spelling to create.
        EXPECT_EQ(where.entry, c.entry) << c.name << " typed " << c.typed;
        EXPECT_EQ(where.exists, c.exists) << c.name << " typed " << c.typed;
    }
}

// The kind tells where the name went wrong: PathNotFound for the directory part, a drive prefix
// included, and BadFileName for the final part. DOCS/ is the second kind, because its directory is
// found and the part after the slash is empty.
TEST_F(LocateTest, RefusesMissingDirectoriesDrivesAndUnusableNames) {
    struct Case {
        std::string name;
        host::FailureKind kind;
    };
    // The literal with \x01 is split because a hex escape takes in all hex digits that follow, and
    // the D of DOCS is one.
    const std::vector<Case> cases = {
        {At("NODIR/X.TXT"), host::FailureKind::PathNotFound},
        {At("PLAIN/X.TXT"), host::FailureKind::PathNotFound},  // a file is no directory
        {At("\x01"
            "DOCS/REPORT.TXT"),
         host::FailureKind::PathNotFound},
        {"C:X.TXT", host::FailureKind::PathNotFound},
        {"c:\\X.TXT", host::FailureKind::PathNotFound},
        {At("DOCS/"), host::FailureKind::BadFileName},
        {At("DOCS/."), host::FailureKind::BadFileName},
        {At("DOCS/.."), host::FailureKind::BadFileName},
        {At("\x1A.TXT"), host::FailureKind::BadFileName},  // an argument with no CP437 form
        {At("A\x1F"), host::FailureKind::BadFileName},
    };
    for (const auto& c : cases) {
        try {
            // The result is not needed. If the call returns, the next line records a failure and
            // the loop goes on with the other cases; an exception of another type is not caught
            // here and fails the test.
            host::Locate(c.name);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const host::HostError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name;
        }
    }
    // Locate reports a missing file through its exists flag and leaves the choice to the caller;
    // LocateExisting has to throw for the same name.
    try {
        host::LocateExisting(At("NEW.TXT"));
        ADD_FAILURE() << "a missing file was found";
    } catch (const host::HostError& e) {
        EXPECT_EQ(e.kind(), host::FailureKind::FileNotFound);
    }
}

// The rule works on CP437 bytes, so caf with 0x82 passes. The refused control range ends at 0x1F,
// which leaves 0x7F usable. Byte 0x1A, which replaces a character without a CP437 form, falls
// inside the range and makes such a name unusable. Of the names made of dots just . and .. are
// refused, since the file system gives those two a meaning.
TEST(UsableNames, AnyFinalPartButEmptyDotsAndControlCharacters) {
    for (const char* usable : {"x", "verylongfilename", "backup.tar.gz", ".profile", "...", " lead", "a:b",
                               "\"+,;<=>[]|*?", "caf\x82", "\x7F"})
        EXPECT_TRUE(host::IsUsableFinalPart(usable)) << usable;
    // These are std::string objects because the one with a zero byte needs its length of 3 spelled
    // out. As a C string it would end after the a and count as usable.
    for (const std::string& unusable : {std::string(""), std::string("."), std::string(".."), std::string("a\x01"),
                                        std::string("\x1B[2J"), std::string("a\0b", 3), std::string("\x1A.TXT")})
        EXPECT_FALSE(host::IsUsableFinalPart(unusable)) << unusable;
}

}  // namespace
