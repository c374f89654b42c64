// The side screens run for real: on a terminal (tmux) as a person sees them,
// and with a script's standard input.

#include <gtest/gtest.h>
#include <signal.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "decoder/favourites.h"
#include "encoder/about_screen.h"
#include "host/screen/terminal.h"
#include "tests/side_screens/pseudo_terminal.h"
#include "tests/support/run_program.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool HaveTmux() { return Shell("command -v tmux").find("tmux") != std::string::npos; }

int Count(const std::string& text, const std::string& piece) {
    int n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

// A terminal (100 x 36 unless told) with a plain shell, on a tmux server of
// its own (its own socket in a scratch directory), without a display, so the
// programs draw on the terminal.
class Terminal {
public:
    explicit Terminal(int columns = 100, int rows = 36) {
        tmux_ = "tmux -S " + Quote((dir_ / "tmux.sock").string()) + " -f /dev/null ";
        Shell(tmux_ + "new-session -d -s t -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
              Quote("env -u DISPLAY -u WAYLAND_DISPLAY PS1='$ ' bash --norc --noprofile"));
    }
    ~Terminal() { Shell(tmux_ + "kill-server 2>/dev/null"); }

    const ScratchDir& dir() const { return dir_; }

    void Type(const std::string& line) {
        Shell(tmux_ + "send-keys -t t -l " + Quote(line) + " && " + tmux_ + "send-keys -t t Enter");
    }
    void Keys(const std::string& names) { Shell(tmux_ + "send-keys -t t " + names); }

    std::string Screen() { return Shell(tmux_ + "capture-pane -p -J -t t"); }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        std::istringstream in(Screen());
        for (std::string line; std::getline(in, line);) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    // "1" while the program holds the alternate screen; "1" while the cursor shows.
    std::string Flag(const char* name) {
        std::string value = Shell(tmux_ + "display -p -t t '#{" + name + "}'");
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }

    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return done();
    }
    bool WaitForText(const std::string& text, std::chrono::milliseconds limit = 10s) {
        return WaitFor([&] { return Screen().find(text) != std::string::npos; }, limit);
    }

    // Waits for the about screen and checks it shows `expected` (the 27
    // lines unless told) from the top, line by line.
    void ExpectAboutScreen(std::vector<std::string> expected = AboutLines()) {
        ASSERT_TRUE(WaitFor([&] {
            return Flag("alternate_on") == "1" && Screen().find("Press any key") != std::string::npos;
        })) << Screen();
        const std::vector<std::string> lines = Lines();
        ASSERT_GE(lines.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
        EXPECT_EQ(Flag("cursor_flag"), "0");
    }
    static std::vector<std::string> AboutLines() {
        std::vector<std::string> lines;
        for (const std::string_view line : vlz::kAboutLines) {
            lines.emplace_back(line);
            while (!lines.back().empty() && lines.back().back() == ' ') lines.back().pop_back();
        }
        return lines;
    }

    // After the program: the shell's screen is back, cursor shown, modes as before.
    void ExpectRestored() {
        EXPECT_EQ(Flag("alternate_on"), "0");
        EXPECT_EQ(Flag("cursor_flag"), "1");
        // The shell writes the modes after the marker shows, and the file is
        // there, empty, a moment before they are in it.
        EXPECT_TRUE(WaitFor([&] { return !ReadFile(dir_ / "after").empty(); }));
        EXPECT_EQ(ReadFile(dir_ / "after"), ReadFile(dir_ / "before"));
        EXPECT_FALSE(ReadFile(dir_ / "before").empty());
    }

    std::string Cd() const { return "cd " + Quote(dir_.path().string()) + " && stty -g > before && "; }

private:
    ScratchDir dir_;
    std::string tmux_;
};

// The marker is split in the typed command so only its output shows it whole.
const char* kDone = "echo \"EN\"\"D $?\"; stty -g > after";

}  // namespace

TEST(TerminalScreen, AboutTextShowsAndKeysOtherThanLowerRSkipTheMelt) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
    for (const std::string key : {"R", "Up", "F5", "Escape"}) {
        SCOPED_TRACE(key);
        Terminal terminal;
        terminal.Type(terminal.Cd() + Quote(VlumoPath()) + " +; " + kDone);
        terminal.ExpectAboutScreen();
        const auto pressed = std::chrono::steady_clock::now();
        terminal.Keys(key);
        ASSERT_TRUE(terminal.WaitForText("END 0")) << terminal.Screen();
        // A melt would take ten pauses of a second each.
        EXPECT_LT(std::chrono::steady_clock::now() - pressed, 3s);
        terminal.ExpectRestored();
    }
}

// The most common terminal, 80 x 24, is six lines short of the screen: the
// empty rows give way, so every line of text shows, and the signature still
// stands apart.
TEST(TerminalScreen, OnA24LineTerminalEveryTextLineShows) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
    Terminal terminal(80, 24);
    terminal.Type(terminal.Cd() + Quote(VlumoPath()) + " +; " + kDone);
    std::vector<std::string> expected = Terminal::AboutLines();
    expected.erase(expected.begin() + 22, expected.begin() + 25);  // lines 23 to 25 of the 4 empty ones
    ASSERT_EQ(expected.size(), 24u);
    terminal.ExpectAboutScreen(expected);
    terminal.Keys("q");
    ASSERT_TRUE(terminal.WaitForText("END 0")) << terminal.Screen();
    terminal.ExpectRestored();
}

TEST(TerminalScreen, LowerRDuringThePauseStartsTheMeltAtOnce) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
    Terminal terminal;
    terminal.Type(terminal.Cd() + Quote(VlumoPath()) + " +; " + kDone);
    terminal.ExpectAboutScreen();
    terminal.Keys("r");
    // The first pass shows long before the 5-second pause would have ended,
    // and the glyphs of the first line have decayed.
    ASSERT_TRUE(terminal.WaitFor([&] { return terminal.Lines().at(0) != " VLUMO V1.2"; }, 3500ms)) << terminal.Screen();
    const std::string firstLine = terminal.Lines().at(0);
    EXPECT_NE(firstLine.find("VL"), std::string::npos) << firstLine;  // decayed, not wiped
    // Keys shorten the pauses between the passes.
    ASSERT_TRUE(terminal.WaitFor(
        [&] {
            terminal.Keys("x");
            return terminal.Screen().find("END 0") != std::string::npos;
        },
        20s))
        << terminal.Screen();
    terminal.ExpectRestored();
}

TEST(TerminalScreen, CtrlCAndStopSignalsGiveTheTerminalBack) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
    struct Case {
        const char* name;
        int signal;  // 0: Ctrl-C typed on the terminal
        int status;  // what the shell reports
    };
    for (const Case c : {Case{"Ctrl-C", 0, 130}, Case{"SIGTERM", SIGTERM, 143}, Case{"SIGHUP", SIGHUP, 129}}) {
        SCOPED_TRACE(c.name);
        Terminal terminal;
        terminal.Type(terminal.Cd() + "sh -c 'echo $$ > pid; exec " + VlumoPath() + " +'");
        terminal.ExpectAboutScreen();
        if (c.signal == 0) {
            terminal.Keys("C-c");
        } else {
            const int pid = std::stoi(ReadFile(terminal.dir() / "pid"));
            ASSERT_EQ(kill(pid, c.signal), 0);
        }
        ASSERT_TRUE(terminal.WaitFor([&] { return terminal.Flag("alternate_on") == "0"; })) << terminal.Screen();
        terminal.Type(kDone);
        ASSERT_TRUE(terminal.WaitForText("END " + std::to_string(c.status))) << terminal.Screen();
        terminal.ExpectRestored();
    }
}

TEST(TerminalScreen, FavouritesStreamUntilAKeyWhichIsNotEchoed) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
    Terminal terminal;
    terminal.Type(terminal.Cd() + Quote(UnvlumoPath()) + " '~'; " + kDone);
    ASSERT_TRUE(terminal.WaitForText("orange sky")) << terminal.Screen();  // always the first name
    std::this_thread::sleep_for(2s);
    terminal.Keys("Z");
    ASSERT_TRUE(terminal.WaitForText("END 0")) << terminal.Screen();
    const std::string screen = terminal.Screen();
    // Looked for only from the first name on: the typed command line holds
    // the scratch directory's random name, which may contain a Z.
    EXPECT_EQ(screen.find('Z', screen.find("orange sky")), std::string::npos) << screen;
    // About 18 names a second, at the PC's timer pace.
    int names = 0;
    for (const std::string_view name : unvlz::kFavouriteNames) names += Count(screen, std::string(name));
    EXPECT_GE(names, 15) << screen;
    EXPECT_LE(names, 70) << screen;
    EXPECT_EQ(ReadFile(terminal.dir() / "after"), ReadFile(terminal.dir() / "before"));
    // The line of names is ended, so what follows starts a line of its own.
    const std::vector<std::string> lines = terminal.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "END 0"), lines.end()) << screen;
}

TEST(TerminalScreen, TheCursorReportIsFoundAmongOtherInput) {
    using host::screen::ParseCursorColumn;
    EXPECT_EQ(ParseCursorColumn("\x1b[24;1R"), 1);
    EXPECT_EQ(ParseCursorColumn("\x1b[3;57R"), 57);
    EXPECT_EQ(ParseCursorColumn("xy\x1b[A\x1b[12;80Rq"), 80);  // keys before and after it
    for (const char* incomplete : {"", "\x1b[24;1", "\x1b[;5R", "\x1b[5;R", "\x1b[15~", "R"})
        EXPECT_EQ(ParseCursorColumn(incomplete), std::nullopt) << testing::PrintToString(std::string(incomplete));
}

// Standard output a file or a pipe, and no display for a window: there is
// nothing to show the screen on, and terminal sequences must not land in the
// file instead.
TEST(NoTerminal, TheScreensAreRefusedWhenStandardOutputIsNoTerminal) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    ScratchDir dir;
    struct Case {
        std::string program;
        std::string argument;
        std::string says;
    };
    // A name that merely holds the screen's character names no file: it
    // says so, and its screen is not even tried.
    for (const Case& c : {Case{VlumoPath(), "+", "no terminal"}, Case{VlumoPath(), "a+b.txt", "no such file"},
                          Case{UnvlumoPath(), "~", "favourites"}, Case{UnvlumoPath(), "x~y", "no such file"}}) {
        SCOPED_TRACE(c.argument);
        const ProgramResult run = RunProgram(c.program, {c.argument}, dir.path(), "r");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// With a script's standard input every byte is a key and its end counts as
// one, so the runs end by themselves; standard output is a terminal.
TEST(ScriptedScreen, AboutScreenMeltsOnlyOnLowerR) {
    ScratchDir dir;
    PseudoTerminalRun::Options options;
    struct Case {
        std::string input;
        int frames;  // the screen is drawn once, and once more per melt pass
    };
    for (const Case& c : {Case{"R", 1}, Case{"", 1}, Case{"\x1b[A", 1}, Case{"r", 11}}) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        options.input = c.input;
        PseudoTerminalRun run(VlumoPath(), {"+"}, dir.path(), options);
        EXPECT_EQ(run.WaitForEnd(30s), 0);
        const std::string out = run.Output();
        EXPECT_EQ(out.rfind("\x1b[?1049h", 0), 0u);  // the alternate screen first
        EXPECT_EQ(Count(out, "\x1b[1;1H"), c.frames);
        const std::string leave = "\x1b[?25h\x1b[?1049l";
        ASSERT_GE(out.size(), leave.size());
        EXPECT_EQ(out.substr(out.size() - leave.size()), leave);  // and given back last
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // nothing read or written
}

TEST(ScriptedScreen, FavouritesShowTheFirstNameInItsColourAndEndAtTheKey) {
    ScratchDir dir;
    for (const std::string input : {"", "q"}) {
        PseudoTerminalRun::Options options;
        options.input = input;
        PseudoTerminalRun run(UnvlumoPath(), {"~"}, dir.path(), options);
        EXPECT_EQ(run.WaitForEnd(10s), 0);
        // Colour 11 is bright cyan; the line is ended (the terminal makes
        // the line end CR LF), then the colours are reset.
        EXPECT_EQ(run.Output(), "\x1b[96morange sky\r\n\x1b[0m");
    }
}
