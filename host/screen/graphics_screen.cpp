#include "host/screen/graphics_screen.h"

#include <memory>
#include <optional>

#include "host/console.h"
#include "host/failure.h"
#include "host/program.h"
#include "host/screen/console_colour.h"
#include "host/screen/keyboard.h"
#include "host/screen/terminal.h"
#include "host/screen/terminal_presenter.h"
#include "host/screen/window_presenter.h"

namespace host::screen {
namespace {

struct ScreenState {
    StandardInput standardInput;
    std::unique_ptr<WindowScreen> window;
    std::unique_ptr<Presenter> terminal;
    std::unique_ptr<Keyboard> keyboard;
    Frame frame;
    bool graphics = false;
    std::uint64_t shownChanges = 0;
    bool shownOnce = false;

    Presenter* presenter() { return window ? static_cast<Presenter*>(window.get()) : terminal.get(); }
};

ScreenState& State() {
    static ScreenState state;
    return state;
}

void ShowIfChanged() {
    ScreenState& s = State();
    if (!s.graphics) return;
    if (s.shownOnce && s.frame.Changes() == s.shownChanges && !s.presenter()->Stale()) return;
    s.presenter()->Show(s.frame);
    s.shownChanges = s.frame.Changes();
    s.shownOnce = true;
}

Keyboard& TheKeyboard() {
    TakeKeyboard();
    return *State().keyboard;
}

}  // namespace

void SelectGraphicsScreen() {
    ScreenState& s = State();
    if (!s.graphics) {
        // A script's standard input still gives keys when a window is shown.
        s.window = OpenWindowScreen(s.standardInput.IsTerminal() ? nullptr : &s.standardInput);
        if (s.window) {
            s.keyboard = std::make_unique<Keyboard>(*s.window, SystemClock());
            // The window goes at program end, before anything else is printed.
            host::AtProgramEnd([] { State().window.reset(); });
            // Keys come from the window; the terminal, no longer read, must
            // not echo what is typed there meanwhile (program end discards
            // it). Armed after the window's end, so the terminal is put back
            // first, whatever the display does as the window goes.
            if (s.standardInput.IsTerminal()) EnterKeyMode();
        } else {
            if (!OutputIsTerminal())
                throw host::RunRefused(
                    "Error: no display for a window, and standard output is no terminal to draw the graphics screen "
                    "on.");
            TakeKeyboard();
            s.terminal = std::make_unique<TerminalPresenter>();
        }
        s.graphics = true;
    }
    s.frame.Clear();
}

Frame& GraphicsFrame() { return State().frame; }

void ShowScreen() { ShowIfChanged(); }

void TakeKeyboard() {
    ScreenState& s = State();
    if (s.keyboard) return;
    EnterKeyMode();
    s.keyboard = std::make_unique<Keyboard>(s.standardInput, SystemClock());
}

void Pause(double seconds) {
    ShowIfChanged();
    TheKeyboard().Pause(seconds);
}

std::string PollKey() {
    ShowIfChanged();
    return TheKeyboard().Poll();
}

void RequireTerminal(std::string_view what) {
    if (!OutputIsTerminal())
        throw host::RunRefused("Error: standard output is no terminal to show " + std::string(what) + " on.");
}

void EndLineAtCursor() {
    if (!OutputIsTerminal()) return;
    const std::optional<int> column = AskCursorColumn();
    if (!column) {
        host::EndOpenLine();
    } else if (*column != 1) {
        host::PrintLine("");
    }
}

void SetConsoleTextColour(int colour) { WriteTerminal(ForegroundSequence(colour & 15)); }

}  // namespace host::screen
