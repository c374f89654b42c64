#include "host/key_prompt.h"

#include <termios.h>
#include <unistd.h>

#include "host/cleanup.h"
#include "host/console.h"
#include "host/terminal_modes.h"

namespace host {
namespace {

// A person can answer only where both the question and the keys go through
// the terminal, and only in its foreground: a background job that changed
// the terminal's modes would be stopped by SIGTTOU until someone brings it
// back, which for a failed run nobody does.
bool PersonAtTerminal() {
    if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) return false;
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground != -1 && foreground == getpgrp();
}

void LeaveFromSignal() { LeaveKeyModes(false); }

}  // namespace

void AskForKey() {
    if (!PersonAtTerminal()) return;
    void (*const previous)() = SetSignalRestoreHook(LeaveFromSignal);
    void (*const previousResume)() = SetSignalResumeHook(ResumeKeyModes);
    if (EnterKeyModes(KeyModes::Prompt)) {
        // Flushed before the question is shown, so a key pressed after it is
        // never lost.
        tcflush(STDIN_FILENO, TCIFLUSH);
        PrintErrorLine("Press any key to continue");
        char key = 0;
        [[maybe_unused]] const auto got = read(STDIN_FILENO, &key, 1);
        LeaveKeyModes(false);
    }
    SetSignalResumeHook(previousResume);
    SetSignalRestoreHook(previous);
}

}  // namespace host
