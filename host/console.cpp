#include "host/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "host/cp437.h"
#include "host/raw_write.h"

namespace host {
namespace {

std::FILE* g_console = stdout;
// Read by the signal handler too, which ends an open line before the
// process dies of a signal.
std::atomic<int> g_consoleFd{STDOUT_FILENO};
std::atomic<bool> g_lineOpen{false};
std::atomic<std::size_t> g_transientWidth{0};  // columns the transient text takes, 0 for none
std::size_t g_column = 0;                      // characters on the console's current line

// The first failure to write standard output (an errno), 0 while none.
std::atomic<int> g_outputFailure{0};

void Put(std::FILE* stream, std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stream); }

// Sends what `stream` holds on its way; a line that cannot reach standard
// output is noted, so the run can end in that failure instead of its
// success. Standard error has nowhere to report its own.
void Flush(std::FILE* stream) {
    if (std::fflush(stream) == 0 && std::ferror(stream) == 0) return;
    const int err = errno != 0 ? errno : EIO;
    std::clearerr(stream);
    if (stream != stdout) return;
    int none = 0;
    g_outputFailure.compare_exchange_strong(none, err);
}

// Moves back over the transient text and erases to the end of the line.
void TakeTransientAway() {
    if (g_transientWidth == 0) return;
    Put(g_console, std::string(g_transientWidth.load(), '\b') + "\x1b[K");
    g_transientWidth = 0;
    Flush(g_console);
}

void Emit(std::FILE* stream, std::string_view text, bool lineEnd) {
    TakeTransientAway();
    std::string out = PrintableUtf8(text);
    if (lineEnd) out.push_back('\n');
    Put(stream, out);
    Flush(stream);
}

}  // namespace

void Print(std::string_view text) {
    Emit(g_console, text, false);
    if (!text.empty()) g_lineOpen = true;
    g_column += GlyphCount(text);
}

void PrintLine(std::string_view text) {
    Emit(g_console, text, true);
    g_lineOpen = false;
    g_column = 0;
}

void PrintErrorLine(std::string_view text) {
    Emit(stderr, text, true);
    if (g_console == stderr) g_column = 0;
}

void EndOpenLine() {
    if (g_lineOpen) PrintLine("");
}

bool LineIsOpen() { return g_lineOpen; }

void EndOpenLineFromSignal() {
    if (!g_lineOpen.exchange(false)) return;
    const int fd = g_consoleFd.load();
    // The per cent figure goes first, as it does before any line.
    static constexpr std::string_view kBack = "\b\b\b\b\b\b\b\b";
    if (const std::size_t width = g_transientWidth.exchange(0); width > 0) {
        for (std::size_t left = width; left > 0;) {
            const std::size_t n = left < kBack.size() ? left : kBack.size();
            WriteRaw(fd, kBack.substr(0, n));
            left -= n;
        }
        WriteRaw(fd, "\x1b[K");
    }
    WriteRaw(fd, "\n");
}

void PrintFramedBox(std::span<const std::string_view> inner) {
    const std::size_t width = inner.empty() ? 0 : inner.front().size();
    const auto framed = [](char left, std::string_view middle, char right) {
        std::string line(1, left);
        line += middle;
        line += right;
        return line;
    };
    const std::string rule(width, '\xCD');
    PrintLine(Cp437ToUtf8(framed('\xC9', rule, '\xBB')));
    for (const std::string_view line : inner) PrintLine(Cp437ToUtf8(framed('\xBA', line, '\xBA')));
    PrintLine(Cp437ToUtf8(framed('\xC8', rule, '\xBC')));
}

void SendConsoleToStandardError() {
    TakeTransientAway();
    g_console = stderr;
    g_consoleFd = STDERR_FILENO;
    g_column = 0;
}

int ConsoleOutputFailure() { return g_outputFailure.load(); }

bool ConsoleIsTerminal() { return isatty(fileno(g_console)) != 0; }

void ShowTransient(std::string_view ascii) {
    // Backspaces do not climb back over a line the terminal wrapped, so a
    // text that would not fit on the rest of the row is not shown at all.
    winsize size{};
    if (ioctl(fileno(g_console), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
        g_column % size.ws_col + ascii.size() >= size.ws_col) {
        TakeTransientAway();
        return;
    }
    std::string out(g_transientWidth.load(), '\b');
    out += ascii;
    // A shorter text leaves nothing of the longer one behind.
    if (ascii.size() < g_transientWidth) out += "\x1b[K";
    Put(g_console, out);
    Flush(g_console);
    g_transientWidth = ascii.size();
}

}  // namespace host
