#include "host/screen/terminal.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "host/cleanup.h"
#include "host/program.h"
#include "host/raw_write.h"
#include "host/screen/key_parser.h"
#include "host/terminal_modes.h"
#include "host/whole_numbers.h"

namespace host::screen {
namespace {

// What RestoreTerminal undoes, besides the key modes. Atomics only: the
// signal handler reads them.
std::atomic<bool> g_fullScreen{false};
std::atomic<bool> g_colourUsed{false};
std::atomic<bool> g_restoreArmed{false};

constexpr std::string_view kLeaveFullScreen = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr std::string_view kResetColour = "\x1b[0m";

// Async-signal-safe: tcflush, tcsetattr and write only. What was typed at
// the terminal while a screen held it was meant for that screen; left
// waiting, it would land on the shell's next line.
void RestoreFromSignal() {
    LeaveKeyModes(true);
    if (g_fullScreen.exchange(false)) {
        WriteRaw(STDOUT_FILENO, kLeaveFullScreen);
        g_colourUsed = false;
    }
    if (g_colourUsed.exchange(false)) WriteRaw(STDOUT_FILENO, kResetColour);
}

void ArmRestore() {
    if (g_restoreArmed.exchange(true)) return;
    host::SetSignalRestoreHook(RestoreFromSignal);
    host::SetSignalResumeHook(ResumeKeyModes);
    host::AtProgramEnd(RestoreTerminal);
}

}  // namespace

void EnterKeyMode() {
    if (InKeyModes() || !isatty(STDIN_FILENO)) return;
    ArmRestore();
    EnterKeyModes(KeyModes::Screen);
}

void EnterFullScreen() {
    if (g_fullScreen) return;
    ArmRestore();
    g_fullScreen = true;
    WriteTerminal("\x1b[?1049h\x1b[?25l\x1b[0m\x1b[H\x1b[2J");
}

void WriteTerminal(std::string_view bytes) {
    std::fflush(stdout);  // what the program printed before comes first
    if (bytes.find("\x1b[") != std::string_view::npos) {
        ArmRestore();
        g_colourUsed = true;
    }
    WriteRaw(STDOUT_FILENO, bytes);
}

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

std::optional<int> ParseCursorColumn(std::string_view reply) {
    std::optional<int> column;
    for (std::size_t at = reply.find("\x1b["); at != std::string_view::npos; at = reply.find("\x1b[", at + 1)) {
        // ESC [ digits ; digits R
        std::size_t i = at + 2;
        const auto digits = [&](int& value) {
            const std::size_t first = i;
            value = 0;
            while (i < reply.size() && reply[i] >= '0' && reply[i] <= '9') {
                value = std::min(value * 10 + (reply[i] - '0'), 100000);
                ++i;
            }
            return i > first;
        };
        int row = 0, found = 0;
        if (!digits(row) || i >= reply.size() || reply[i++] != ';') continue;
        if (!digits(found) || i >= reply.size() || reply[i] != 'R') continue;
        column = found;
    }
    return column;
}

std::optional<int> AskCursorColumn() {
    // The answer comes as input without a line end: only in key mode can it
    // be read as it arrives.
    if (!InKeyModes() || !OutputIsTerminal()) return std::nullopt;
    WriteTerminal("\x1b[6n");
    std::string reply;
    // A terminal answers within milliseconds; one that does not know the
    // question never does, and the program is about to end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[64];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) return std::nullopt;
        reply.append(buffer, static_cast<std::size_t>(got));
        if (const std::optional<int> column = ParseCursorColumn(reply)) return column;
    }
}

void RestoreTerminal() {
    std::fflush(stdout);
    RestoreFromSignal();
}

StandardInput::StandardInput() : terminal_(isatty(STDIN_FILENO) != 0) {}

void StandardInput::Gather(double seconds, std::deque<std::string>& keys) {
    if (ended_) return;
    int timeout = seconds > 0 ? static_cast<int>(WholeAtOrAbove(seconds * 1000.0)) : 0;
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&p, 1, timeout);
        if (ready < 0 && errno == EINTR) return;
        if (ready < 0 || (p.revents & POLLNVAL)) {
            ended_ = true;
            return;
        }
        if (ready == 0) break;
        char buffer[256];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) return;
            ended_ = true;
            return;
        }
        if (got == 0) {
            ended_ = true;
            break;
        }
        if (!terminal_) {
            for (ssize_t i = 0; i < got; ++i) keys.emplace_back(1, buffer[i]);
            return;
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
        // A terminal sends a key's sequence in one piece; if it was cut,
        // the rest follows within milliseconds.
        timeout = 30;
        bool cut = false;
        while (!pending_.empty()) {
            const ParsedKey parsed = ParseKey(pending_, false);
            if (parsed.consumed == 0) {
                cut = true;
                break;
            }
            if (!parsed.key.empty()) keys.push_back(parsed.key);
            pending_.erase(0, parsed.consumed);
        }
        if (!cut) return;
    }
    // Nothing more came: what is pending stands as it is (a lone ESC is Esc).
    while (!pending_.empty()) {
        const ParsedKey parsed = ParseKey(pending_, true);
        if (!parsed.key.empty()) keys.push_back(parsed.key);
        pending_.erase(0, parsed.consumed);
    }
}

}  // namespace host::screen
