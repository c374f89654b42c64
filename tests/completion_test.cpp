// The shell completion as a user's shell runs it: bash offers each
// program's options, the value an option takes, and the files each program
// works on; zsh reads both function files and knows which program each is
// for. Both are held to the options --help lists, so neither falls behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const fs::path kSource = VLUMO_SOURCE_DIR;
const fs::path kBashScript = kSource / "docs/completion/vlumo.bash";

// What bash offers for the last of `words` (words[0] the program, as typed
// at a prompt), in `cwd`: the script is sourced in a plain bash, without the
// bash-completion package, and the function it registered for the program
// is called as bash's completion calls it.
std::set<std::string> BashOffers(const std::vector<std::string>& words, const fs::path& cwd) {
    static const std::string kScript = R"(
        source "$0" || exit 3
        registered=$(complete -p "$1") || exit 4
        function=${registered#*-F }
        function=${function%% *}
        COMP_WORDS=("$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf '%s\n' "${COMPREPLY[@]}")";
    std::vector<std::string> args = {"-c", kScript, kBashScript.string()};
    args.insert(args.end(), words.begin(), words.end());
    const ProgramResult r = RunProgram("/bin/bash", args, cwd);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::set<std::string> offers;
    for (const std::string& line : TextLines(r.out))
        if (!line.empty()) offers.insert(line);
    return offers;
}

struct Program {
    std::string name, path;
    std::vector<std::string> refused;  // options of the other program that this one refuses
};
const std::vector<Program> kPrograms = {{"vlumo", VlumoPath(), {}},
                                        {"unvlumo", UnvlumoPath(), {"--check", "--name", "-C"}}};

TEST(BashCompletion, OffersEveryOptionOfTheHelpAndNoOtherProgramsOnes) {
    ScratchDir dir;
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const std::vector<std::string> listed = OptionsInHelp(p.path);
        ASSERT_GE(listed.size(), 20u);
        const std::set<std::string> offered = BashOffers({p.name, "-"}, dir.path());
        for (const std::string& option : listed) EXPECT_TRUE(offered.count(option)) << option;
        for (const std::string& option : p.refused) EXPECT_FALSE(offered.count(option)) << option;
        EXPECT_EQ(BashOffers({p.name, "--st"}, dir.path()), std::set<std::string>{"--stdout"});
    }
}

TEST(BashCompletion, OffersTheFilesEachProgramTakesAndTheValueOfEachOption) {
    ScratchDir dir;
    WriteFile(dir / "report.txt", "text\n");
    WriteFile(dir / "old.vlz", "a container\n");
    fs::create_directory(dir / "sub");
    using Offers = std::set<std::string>;
    const Offers all = {"old.vlz", "report.txt", "sub"};
    const Offers containers = {"old.vlz", "sub"};
    struct Case {
        std::vector<std::string> words;
        Offers offers;
    };
    for (const Case& c : std::vector<Case>{
             {{"vlumo", ""}, all},
             {{"unvlumo", ""}, containers},
             {{"vlumo", "-d", ""}, containers},  // vlumo -d, -t and -l take containers
             {{"vlumo", "-qt", ""}, containers},
             {{"vlumo", "--list", ""}, containers},
             {{"vlumo", "-qo", "x.vlz", ""}, all},  // the letters after -o are a name, not -l
             {{"unvlumo", "re"}, {"report.txt"}},   // no container matches: any file does
             {{"unvlumo", "-", "--", "-"}, {}},     // after "--", a name, never an option
             {{"vlumo", "-o", ""}, all},
             {{"vlumo", "--output", "=", "r"}, {"report.txt"}},  // as bash breaks --output=r
             {{"vlumo", "-S", ""}, {".vlz"}},
             {{"vlumo", "--suffix", "=", ""}, {".vlz"}},
             {{"unvlumo", "-S", ""}, {".vlz"}},
             {{"vlumo", "--name", "re"}, {"report.txt"}},
             {{"vlumo", "-T", "1"}, {}},  // checked below: numbers only
         }) {
        std::string line;
        for (const std::string& w : c.words) line += "'" + w + "' ";
        SCOPED_TRACE(line);
        const Offers offered = BashOffers(c.words, dir.path());
        if (c.words[1] == "-T") {
            ASSERT_FALSE(offered.empty());
            for (const std::string& n : offered)
                EXPECT_TRUE(n.starts_with("1") && n.find_first_not_of("0123456789") == std::string::npos) << n;
            continue;
        }
        EXPECT_EQ(offered, c.offers);
    }
}

// zsh may not be installed (scripts/install-deps test adds it): then only
// bash's completion is checked.
TEST(ZshCompletion, EachFileParsesNamesItsProgramAndKnowsItsOptions) {
    const ProgramResult found = RunProgram("/bin/sh", {"-c", "command -v zsh"}, "/");
    if (found.exitStatus != 0) GTEST_SKIP() << "zsh is not installed (scripts/install-deps test installs it)";
    const std::string zsh = TextLines(found.out).at(0);
    ScratchDir dir;
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const fs::path file = kSource / "docs/completion" / ("_" + p.name);
        const ProgramResult parsed = RunProgram(zsh, {"-n", file.string()}, dir.path());
        EXPECT_EQ(parsed.exitStatus, 0) << parsed.err;
        EXPECT_EQ(parsed.err, "");
        const std::string text = ReadFile(file);
        EXPECT_EQ(text.rfind("#compdef " + p.name + "\n", 0), 0u) << "the first line names the program";
        for (const std::string& option : OptionsInHelp(p.path)) {
            if (option == "--") continue;  // zsh's _arguments knows "--" itself
            EXPECT_NE(text.find(option), std::string::npos) << option;
        }
        for (const std::string& option : p.refused) {
            if (!option.starts_with("--")) continue;  // a letter alone is in many words
            EXPECT_EQ(text.find(option), std::string::npos) << option;
        }
    }
    // The completion system takes both files from a directory on its path.
    const ProgramResult loaded = RunProgram(
        zsh,
        {"-f", "-c",
         "fpath=(\"$0\" $fpath); autoload -U compinit && compinit -u -D && print -r -- $_comps[vlumo] $_comps[unvlumo]",
         (kSource / "docs/completion").string()},
        dir.path());
    EXPECT_EQ(loaded.exitStatus, 0) << loaded.err;
    EXPECT_EQ(loaded.out, "_vlumo _unvlumo\n") << loaded.err;
}

}  // namespace
