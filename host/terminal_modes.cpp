#include "host/terminal_modes.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>

namespace host {
namespace {

// Plain data and an atomic only: the signal handler reads them.
termios g_found{};
termios g_keys{};
std::atomic<bool> g_changed{false};

}  // namespace

bool EnterKeyModes(KeyModes modes) {
    if (g_changed) return true;
    if (!isatty(STDIN_FILENO)) return false;
    termios found{};
    if (tcgetattr(STDIN_FILENO, &found) != 0) return false;
    termios keys = found;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    if (modes == KeyModes::Screen) {
        // No line editing, Enter as carriage return, no flow control; the
        // signal keys stay, so Ctrl-C ends the program, but Ctrl-Z is a key.
        keys.c_lflag &= static_cast<tcflag_t>(~IEXTEN);
        keys.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
        keys.c_cc[VSUSP] = _POSIX_VDISABLE;
    }
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    g_found = found;
    g_keys = keys;
    g_changed = true;
    tcsetattr(STDIN_FILENO, TCSANOW, &keys);
    return true;
}

bool InKeyModes() { return g_changed; }

// tcflush and tcsetattr only: async-signal-safe.
void LeaveKeyModes(bool discardTyped) {
    if (!g_changed.exchange(false)) return;
    if (discardTyped) tcflush(STDIN_FILENO, TCIFLUSH);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_found);
}

void ResumeKeyModes() {
    if (g_changed) tcsetattr(STDIN_FILENO, TCSANOW, &g_keys);
}

}  // namespace host
