// The command line as people type it: options short and long, bundled, with
// values, "--" and "-", the PC's arguments left alone, and the usage errors;
// the command tail of one argument and the control-character check.

#include "host/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decoder/unvlumo_face.h"
#include "encoder/vlumo_face.h"
#include "host/command_tail.h"

namespace {

using Args = std::vector<std::string>;

host::CommandLine Parse(const Args& args, std::span<const host::OptionSpelling> known, const char* program = "vlumo") {
    std::vector<const char*> argv = {program};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return host::ParseCommandLine(program, static_cast<int>(args.size() + 1), argv.data(), known);
}

std::string Shown(const Args& args) {
    std::string what;
    for (const std::string& a : args) what += "[" + a + "]";
    return what.empty() ? "(none)" : what;
}

constexpr std::uint32_t kC = host::kOptionStdout;
constexpr std::uint32_t kD = host::kOptionDecompress;
constexpr std::uint32_t kT = host::kOptionTest;
constexpr std::uint32_t kQ = host::kOptionQuiet;
constexpr std::uint32_t kO = host::kOptionOutput;
constexpr std::uint32_t kN = host::kOptionName;

TEST(CommandLine, ReadsOptionsAsPeopleTypeThemAndKeepsEveryOtherArgumentWhole) {
    struct Case {
        Args args;
        std::uint32_t flags;
        Args arguments;
        std::optional<std::string> output = std::nullopt;
        std::optional<std::string> name = std::nullopt;
    };
    const std::vector<Case> cases = {
        {{}, 0, {}},
        {{"report.txt"}, 0, {"report.txt"}},
        {{"-c", "report.txt"}, kC, {"report.txt"}},
        {{"--stdout", "report.txt"}, kC, {"report.txt"}},
        // Options stand anywhere; the arguments keep their order.
        {{"b", "-c", "a", "--quiet"}, kC | kQ, {"b", "a"}},
        // Bundled letters, a value letter last or with its value glued on.
        {{"-dc", "x.vlz"}, kD | kC, {"x.vlz"}},
        {{"-dt", "x.vlz"}, kD | kT, {"x.vlz"}},
        {{"-qo", "out.vlz", "in.txt"}, kQ | kO, {"in.txt"}, "out.vlz"},
        {{"-oout.vlz", "in.txt"}, kO, {"in.txt"}, "out.vlz"},
        {{"-qoc"}, kQ | kO, {}, "c"},  // after the value letter, the rest is its value
        {{"--output", "o.vlz", "in"}, kO, {"in"}, "o.vlz"},
        {{"--output=o.vlz", "in"}, kO, {"in"}, "o.vlz"},
        {{"--output=a=b"}, kO, {}, "a=b"},
        // The next argument is the value, whatever it holds.
        {{"-o", "-x", "in"}, kO, {"in"}, "-x"},
        {{"-o", "--", "in"}, kO, {"in"}, "--"},
        {{"--name", "report.txt"}, kN, {}, std::nullopt, "report.txt"},
        {{"--name=a b"}, kN, {}, std::nullopt, "a b"},
        {{"--name="}, kN, {}, std::nullopt, ""},  // the blank stored name
        {{"-f", "-k", "-h", "-V"},
         host::kOptionForce | host::kOptionKeep | host::kOptionHelp | host::kOptionVersion,
         {}},
        {{"-fkhV"}, host::kOptionForce | host::kOptionKeep | host::kOptionHelp | host::kOptionVersion, {}},
        {{"-c", "-c"}, kC, {}},  // a switch given twice is the same switch
        // "-" is standard input; "--" ends the options, once.
        {{"-"}, 0, {"-"}},
        {{"-c", "-"}, kC, {"-"}},
        {{"--", "-c", "--help", "--", "-x.txt"}, 0, {"-c", "--help", "--", "-x.txt"}},
        {{"-c", "--", "-"}, kC, {"-"}},
        // The PC's arguments: nothing that does not start with "-" is an
        // option, and an argument reaches the program byte for byte.
        {{"/?"}, 0, {"/?"}},
        {{"?"}, 0, {"?"}},
        {{"+"}, 0, {"+"}},
        {{"`"}, 0, {"`"}},
        {{"~"}, 0, {"~"}},
        {{"/c"}, 0, {"/c"}},
        {{"A:NAME.TXT"}, 0, {"A:NAME.TXT"}},
        {{"C:\\DOCS\\REPORT.TXT"}, 0, {"C:\\DOCS\\REPORT.TXT"}},
        {{"x --help"}, 0, {"x --help"}},
        {{" a.txt", "a.txt\rjunk", "b\x7f.txt", "caf\xC3\xA9 "},
         0,
         {" a.txt", "a.txt\rjunk", "b\x7f.txt", "caf\xC3\xA9 "}},
        {{"ONE", "TWO"}, 0, {"ONE", "TWO"}},
    };
    for (const Case& c : cases) {
        const host::CommandLine line = Parse(c.args, vlz::kCommandLineOptions);
        EXPECT_EQ(line.error, "") << Shown(c.args);
        EXPECT_EQ(line.flags, c.flags) << Shown(c.args);
        EXPECT_EQ(line.arguments, c.arguments) << Shown(c.args);
        EXPECT_EQ(line.output, c.output) << Shown(c.args);
        EXPECT_EQ(line.name, c.name) << Shown(c.args);
    }
}

TEST(CommandLine, RefusesWhatItCannotReadWithOneLineThatSaysWhatToDo) {
    struct Case {
        Args args;
        std::string error;  // the whole line
    };
    const std::string advice = "; vlumo --help lists the options (a file of that name: ";
    const std::vector<Case> cases = {
        // A PC name starting with "-" is no silent option: the line says how
        // to name the file.
        {{"-x.txt"}, "vlumo: unknown option -x in -x.txt" + advice + "vlumo -- -x.txt or vlumo ./-x.txt)"},
        {{"-X.TXT"}, "vlumo: unknown option -X in -X.TXT" + advice + "vlumo -- -X.TXT or vlumo ./-X.TXT)"},
        {{"-Z"}, "vlumo: unknown option -Z" + advice + "vlumo -- -Z or vlumo ./-Z)"},
        // Known letters first, then the one that is not.
        {{"-c.txt"}, "vlumo: unknown option -. in -c.txt" + advice + "vlumo -- -c.txt or vlumo ./-c.txt)"},
        {{"-cx", "a"}, "vlumo: unknown option -x in -cx" + advice + "vlumo -- -cx or vlumo ./-cx)"},
        // A letter outside ASCII is named whole.
        {{"-\xC3\xA9"}, "vlumo: unknown option -\xC3\xA9" + advice + "vlumo -- -\xC3\xA9 or vlumo ./-\xC3\xA9)"},
        {{"--bogus"}, "vlumo: unknown option --bogus" + advice + "vlumo -- --bogus or vlumo ./--bogus)"},
        {{"--bogus=1"},
         "vlumo: unknown option --bogus in --bogus=1" + advice + "vlumo -- --bogus=1 or vlumo ./--bogus=1)"},
        // Spelled exactly: no other case, no shortening.
        {{"--HELP"}, "vlumo: unknown option --HELP" + advice + "vlumo -- --HELP or vlumo ./--HELP)"},
        // Cut short: only where the rest names one option alone.
        {{"--s"}, "vlumo: --s could be --stdout, --suffix; give more of it"},
        {{"--xstd"}, "vlumo: unknown option --xstd" + advice + "vlumo -- --xstd or vlumo ./--xstd)"},
        // Values missing, empty or not taken.
        {{"in.txt", "-o"}, "vlumo: -o needs a value, as in -o FILE"},
        {{"-qo"}, "vlumo: -o needs a value, as in -o FILE"},
        {{"--output"}, "vlumo: --output needs a value, as in --output=FILE"},
        {{"--output="}, "vlumo: --output needs a value, as in --output=FILE"},
        {{"-o", "", "in"}, "vlumo: -o needs a value, as in -o FILE"},
        {{"--name"}, "vlumo: --name needs a value, as in --name=NAME"},
        {{"--stdout=x"}, "vlumo: --stdout takes no value (--stdout=x)"},
        {{"--help="}, "vlumo: --help takes no value (--help=)"},
        {{"-o", "a", "-ob"}, "vlumo: -o is given twice; give it once"},
        {{"-oa", "--output=b"}, "vlumo: --output is given twice; give it once"},
        {{"--name=a", "--name", "b"}, "vlumo: --name is given twice; give it once"},
        // The first error is the one told; an answer option does not hide it.
        {{"--help", "--bogus", "-x"},
         "vlumo: unknown option --bogus" + advice + "vlumo -- --bogus or vlumo ./--bogus)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Parse(c.args, vlz::kCommandLineOptions).error, c.error) << Shown(c.args);
}

// Each program reads only the options it offers.
TEST(CommandLine, EachProgramTakesItsOwnOptions) {
    const auto unvlumo = [](const Args& args) { return Parse(args, unvlz::kCommandLineOptions, "unvlumo"); };
    EXPECT_EQ(unvlumo({"-tc", "x"}).flags, kT | kC);
    EXPECT_EQ(unvlumo({"-o", "r.txt", "-fkq", "x"}).output, "r.txt");
    EXPECT_EQ(unvlumo({"-d", "x"}).flags, kD);  // what it does anyway, so tar -I unvlumo works
    EXPECT_EQ(unvlumo({"--name=x", "y"}).error.rfind("unvlumo: unknown option --name in --name=x;", 0), 0u);
    EXPECT_EQ(unvlumo({"-C", "y"}).error.rfind("unvlumo: unknown option -C;", 0), 0u);
    EXPECT_EQ(unvlumo({"-S", ".z", "y"}).suffix, ".z");  // as gzip -d -S takes it
    EXPECT_EQ(Parse({"-dtq", "x"}, vlz::kCommandLineOptions).flags, kD | kT | kQ);
}

// The options a gzip or zstd user types: long ones cut short where they
// name one option alone, the levels, the threads.
TEST(CommandLine, TheOptionsOfOtherCompressorsAreRead) {
    struct Case {
        Args args;
        std::uint32_t flags;
    };
    const std::vector<Case> cases = {
        {{"--std", "x"}, host::kOptionStdout},
        {{"--deco", "x"}, host::kOptionDecompress},
        {{"--verb", "--rec", "x"}, host::kOptionVerbose | host::kOptionRecursive},
        {{"-9", "x"}, host::kOptionLevel},
        {{"-1", "--best", "x"}, host::kOptionLevel},
        {{"-lv", "x"}, host::kOptionList | host::kOptionVerbose},
        {{"--rm", "x"}, host::kOptionRemove},
        {{"-C", "-S", ".z", "x"}, host::kOptionCheck | host::kOptionSuffix},
    };
    for (const Case& c : cases) {
        const auto line = Parse(c.args, vlz::kCommandLineOptions);
        EXPECT_EQ(line.error, "") << Shown(c.args);
        EXPECT_EQ(line.flags, c.flags) << Shown(c.args);
    }
    EXPECT_EQ(Parse({"-T", "4", "x"}, vlz::kCommandLineOptions).threads, "4");
    EXPECT_EQ(Parse({"--thr=2", "x"}, vlz::kCommandLineOptions).threads, "2");
    EXPECT_EQ(Parse({"-S.vlz", "x"}, vlz::kCommandLineOptions).suffix, ".vlz");
}

TEST(CommandTailOf, OneArgumentAsAPcWouldHaveIt) {
    struct Case {
        std::string argument, typed, tail;
    };
    const std::vector<Case> cases = {
        {"report.txt", "report.txt", "REPORT.TXT"},
        {"  a b  ", "a b  ", "A B  "},                  // leading blanks go, the others stay
        {"Notes.Txt\rjunk", "Notes.Txt", "NOTES.TXT"},  // cut at the CR
        {"\r", "", ""},
        {"/?", "/?", "/?"},
        {"caf\xC3\xA9", "caf\x82", "CAF\x82"},  // CP437; only a..z change case
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::TypedCommandTailOf(c.argument), c.typed) << c.argument;
        EXPECT_EQ(host::CommandTailOf(c.argument), c.tail) << c.argument;
    }
}

TEST(ArgumentHoldsControlCharacter, BelowBlankDelAndTheC1Controls) {
    for (const std::string bad : {"a.txt\rjunk", "b\x7f.txt", "\x1b[31m", "tab\there", "\x01",
                                  "x\xC2\x9B"
                                  "31m",
                                  "\xC2\x80", "\xC2\x9F"})
        EXPECT_TRUE(host::ArgumentHoldsControlCharacter(bad)) << bad;
    for (const std::string good : {"", "a.txt", " a.txt", "~+`?", "caf\xC3\xA9",
                                   "no\xC2\xA0"
                                   "break",
                                   "\xC2", "\xC3\x9B", "\xFF"})
        EXPECT_FALSE(host::ArgumentHoldsControlCharacter(good)) << good;
}

}  // namespace
