// What a user installs: the manual pages, the programs and their shell
// completion under a prefix, and the Debian package of them all.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Checks the finished product from outside, by running groff, CMake's install step, CPack and the
// Debian tools and looking at what they leave behind. Installed and packaged files are compared
// with their sources under the source directory, while the install and packaging steps read the
// build directory, so the build has to be complete before these tests run. The tables of pages and
// completions drive the checks in several tests, and a new page or completion also needs an entry
// in the fixed file lists.
const fs::path kSource = VLUMO_SOURCE_DIR;
const fs::path kBuild = VLUMO_BUILD_DIR;

// Going through sh gives a test the shell's own commands, such as command -v, and its search of
// PATH.
ProgramResult Shell(const std::string& command, const fs::path& cwd) {
    return RunProgram("/bin/sh", {"-c", command}, cwd);
}

// Where the shell finds a tool (the tests start programs by path).
std::string Tool(const std::string& name) {
    std::string path = Shell("command -v " + name, "/").out;
    while (!path.empty() && path.back() == '\n') path.pop_back();
    // A tool that is not found comes back as its bare name. The lintian check at the end of this
    // file relies on that to tell whether the tool is installed.
    return path.empty() ? name : path;
}

struct Page {
    std::string name;
    std::string program;
};
const std::vector<Page> kPages = {{"vlumo", VlumoPath()}, {"unvlumo", UnvlumoPath()}};

// The shell completion as installed under the prefix, and its source: one
// bash script under both names, one zsh function file each.
const std::vector<std::pair<std::string, std::string>> kCompletions = {
    {"share/bash-completion/completions/vlumo", "docs/completion/vlumo.bash"},
    {"share/bash-completion/completions/unvlumo", "docs/completion/vlumo.bash"},
    {"share/zsh/vendor-completions/_vlumo", "docs/completion/_vlumo"},
    {"share/zsh/vendor-completions/_unvlumo", "docs/completion/_unvlumo"},
};

TEST(ManPages, RenderWithEveryWarningOnAndNoneComes) {
    for (const Page& page : kPages) {
        const fs::path file = kSource / "docs/man" / (page.name + ".1");
        // With -z groff formats the page but prints nothing, and -ww turns on all its warnings. A
        // good page therefore leaves both output streams empty.
        const auto r = RunProgram(Tool("groff"), {"-man", "-ww", "-z", file.string()}, kSource);
        EXPECT_EQ(r.exitStatus, 0) << page.name << ": groff is in scripts/install-deps (groff-base)";
        EXPECT_EQ(r.err, "") << page.name;
        EXPECT_EQ(r.out, "") << page.name;
    }
}

// A page that fell behind the program: an option it does not describe, or
// another version in its title line.
TEST(ManPages, DescribeEveryOptionOfTheHelpAndTheProgramsVersion) {
    for (const Page& page : kPages) {
        const std::string source = ReadFile(kSource / "docs/man" / (page.name + ".1"));
        const std::vector<std::string> options = OptionsInHelp(page.program);
        // Keeps the loop below from passing on nothing, should no options be found in the help
        // text.
        EXPECT_GE(options.size(), 3u) << page.name;
        for (const std::string& option : options) {
            std::string escaped;
            // Manual pages write an option's hyphen as \-, so --version is looked up as
            // \-\-version. The line end or \fR required after it keeps a short option from
            // matching the start of a longer one.
            for (const char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            const bool described = source.find(".B " + escaped + "\n") != std::string::npos ||
                                   source.find("\\fB" + escaped + "\\fR") != std::string::npos;
            EXPECT_TRUE(described) << page.name << ": " << option;
        }
        ScratchDir dir;
        const std::string version = RunProgram(page.program, {"--version"}, dir.path()).out;
        // The first line alone is compared. If the output has no line end, find returns npos and
        // substr takes the whole text.
        EXPECT_EQ(version.substr(0, version.find('\n')), page.name + " " VLUMO_VERSION);
        // Both pages carry vlumo and the version in the title line, the page of unvlumo included.
        EXPECT_NE(source.find("\"vlumo " VLUMO_VERSION "\""), std::string::npos) << page.name << ": the title line";
    }
}

// Every file below `root`, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) files.push_back(fs::relative(e.path(), root).string());
    // Directory iteration has no fixed order, so the sort is what allows a comparison with a
    // written list.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Install, PutsTheProgramsAndTheirPagesUnderThePrefixAndNothingElse) {
    ScratchDir prefix;
    const auto r = RunProgram(VLUMO_CMAKE, {"--install", kBuild.string(), "--prefix", prefix.path().string()}, kBuild);
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    // The comparison is exact, so an extra file fails as well as a missing one. The expected names
    // must stay in sorted order.
    EXPECT_EQ(FilesBelow(prefix.path()),
              (std::vector<std::string>{"bin/unvlumo", "bin/vlumo", "share/bash-completion/completions/unvlumo",
                                        "share/bash-completion/completions/vlumo", "share/man/man1/unvlumo.1",
                                        "share/man/man1/vlumo.1", "share/zsh/vendor-completions/_unvlumo",
                                        "share/zsh/vendor-completions/_vlumo"}));
    for (const auto& [installed, source] : kCompletions)
        EXPECT_EQ(ReadFile(prefix / installed), ReadFile(kSource / source)) << installed;
    for (const Page& page : kPages) {
        EXPECT_EQ(ReadFile(prefix / ("share/man/man1/" + page.name + ".1")),
                  ReadFile(kSource / "docs/man" / (page.name + ".1")));
        struct stat st {};
        ASSERT_EQ(stat((prefix / ("bin/" + page.name)).c_str(), &st), 0);
        // The mask 0111 covers the execute bits of owner, group and others. Comparing with the
        // full mask asks for all three, where a test for nonzero would accept the owner's alone.
        EXPECT_EQ(st.st_mode & 0111, 0111u) << page.name << " can be run by everyone";
    }
    // The installed pair works on its own.
    ScratchDir work;
    WriteFile(work / "note.txt", "installed and working");
    EXPECT_EQ(RunProgram((prefix / "bin/vlumo").string(), {"note.txt"}, work.path()).exitStatus, 0);
    // The original is removed first, so the text read back below has to come from the container.
    fs::remove(work / "note.txt");
    EXPECT_EQ(RunProgram((prefix / "bin/unvlumo").string(), {"note"}, work.path()).exitStatus, 0);
    EXPECT_EQ(ReadFile(work / "note.txt"), "installed and working");
}

TEST(Package, IsADebianPackageOfTheSameFiles) {
    ScratchDir out;
    // The package is built in the scratch directory named after -B, so a .deb left by an earlier
    // build cannot be taken for this one.
    const auto made = RunProgram(
        VLUMO_CPACK, {"-G", "DEB", "--config", (kBuild / "CPackConfig.cmake").string(), "-B", out.path().string()},
        kBuild);
    ASSERT_EQ(made.exitStatus, 0) << made.out << made.err;
    std::vector<fs::path> packages;
    for (const auto& e : fs::directory_iterator(out.path()))
        if (e.path().extension() == ".deb") packages.push_back(e.path());
    ASSERT_EQ(packages.size(), 1u);
    const std::string deb = packages.front().string();

    const auto listing = RunProgram(Tool("dpkg-deb"), {"-c", deb}, out.path());
    ASSERT_EQ(listing.exitStatus, 0) << listing.err;
    std::vector<std::string> files;
    for (const std::string& line : TextLines(listing.out)) {
        if (line.empty() || line[0] == 'd') continue;  // directories
        // Each line of the listing starts with the mode and ends with the path, so the path is
        // what follows the last blank. That works as long as no packaged name holds a blank.
        files.push_back(line.substr(line.rfind(' ') + 1));
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{
                         "./usr/bin/unvlumo", "./usr/bin/vlumo", "./usr/share/bash-completion/completions/unvlumo",
                         "./usr/share/bash-completion/completions/vlumo", "./usr/share/doc/vlumo/changelog.gz",
                         "./usr/share/doc/vlumo/copyright", "./usr/share/man/man1/unvlumo.1.gz",
                         "./usr/share/man/man1/vlumo.1.gz", "./usr/share/zsh/vendor-completions/_unvlumo",
                         "./usr/share/zsh/vendor-completions/_vlumo"}));

    // The pages are the sources, compressed; the changelog's latest entry is
    // this version.
    ScratchDir unpacked;
    // The -x option just unpacks the files into the given directory; nothing is installed on the
    // machine.
    ASSERT_EQ(RunProgram(Tool("dpkg-deb"), {"-x", deb, unpacked.path().string()}, out.path()).exitStatus, 0);
    const auto gunzipped = [&](const std::string& file) {
        return Shell("gzip -dc " + (unpacked / file).string(), unpacked.path()).out;
    };
    for (const Page& page : kPages)
        EXPECT_EQ(gunzipped("usr/share/man/man1/" + page.name + ".1.gz"),
                  ReadFile(kSource / "docs/man" / (page.name + ".1")))
            << page.name;
    for (const auto& [installed, source] : kCompletions)
        EXPECT_EQ(ReadFile(unpacked / "usr" / installed), ReadFile(kSource / source)) << installed;
    const std::vector<std::string> changelog = TextLines(gunzipped("usr/share/doc/vlumo/changelog.gz"));
    ASSERT_FALSE(changelog.empty());
    // Searching backwards from position 0 can match at the start alone, so this is a test for a
    // prefix. A Debian changelog has its newest entry first.
    EXPECT_EQ(changelog[0].rfind("vlumo (" VLUMO_VERSION ") ", 0), 0u) << changelog[0];

    const auto field = [&](const std::string& name) {
        std::string value = RunProgram(Tool("dpkg-deb"), {"-f", deb, name}, out.path()).out;
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    };
    // Asking dpkg keeps the expected value right on whatever machine the tests run. The line end
    // it prints has to go before the comparison.
    std::string architecture = Shell("dpkg --print-architecture", out.path()).out;
    architecture.pop_back();
    EXPECT_EQ(field("Package"), "vlumo");
    EXPECT_EQ(field("Version"), VLUMO_VERSION);
    EXPECT_EQ(field("Architecture"), architecture);
    EXPECT_NE(field("Depends").find("libc6"), std::string::npos) << field("Depends");
    // In this field the first line is the short summary and the lines after it are the longer
    // text.
    const std::vector<std::string> description = TextLines(field("Description"));
    ASSERT_GE(description.size(), 2u) << "a summary and a longer text";
    EXPECT_NE(description[0].find(".vlz"), std::string::npos) << description[0];
    EXPECT_NE(field("Maintainer"), "");

    // Debian's own check of a package, where it is installed: no error and
    // no warning (its notes, the "I:" lines, may stay).
    const std::string lintian = Tool("lintian");
    // The bare name means the tool was not found. The test then ends as passed, with a printed
    // note, and the checks above still count.
    if (lintian == "lintian") {
        std::printf("[package] lintian is not installed (scripts/install-deps test installs it): not checked\n");
        return;
    }
    const auto checked = RunProgram(lintian, {"--fail-on", "error,warning", deb}, out.path());
    // Findings are checked line by line so that each one shows up in the test output by itself.
    // The exit status afterwards also catches a run that fails without printing such a line.
    for (const std::string& line : TextLines(checked.out))
        EXPECT_TRUE(line.rfind("E: ", 0) != 0 && line.rfind("W: ", 0) != 0) << line;
    EXPECT_EQ(checked.exitStatus, 0) << checked.out << checked.err;
}

}  // namespace
