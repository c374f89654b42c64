#include "host/console.h"

#include <cstdio>
#include <string>

#include "host/cp437.h"

namespace host {
namespace {

bool g_lineOpen = false;

void Emit(std::FILE* stream, std::string_view cp437, bool lineEnd) {
    std::string out = Cp437ToUtf8(cp437);
    if (lineEnd) out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stream);
    std::fflush(stream);
}

}  // namespace

void Print(std::string_view cp437) {
    Emit(stdout, cp437, false);
    if (!cp437.empty()) g_lineOpen = true;
}

void PrintLine(std::string_view cp437) {
    Emit(stdout, cp437, true);
    g_lineOpen = false;
}

void PrintErrorLine(std::string_view cp437) { Emit(stderr, cp437, true); }

void EndOpenLine() {
    if (g_lineOpen) PrintLine("");
}

bool LineIsOpen() { return g_lineOpen; }

void PrintFramedBox(std::span<const std::string_view> inner) {
    const std::size_t width = inner.empty() ? 0 : inner.front().size();
    const auto framed = [](char left, std::string_view middle, char right) {
        std::string line(1, left);
        line += middle;
        line += right;
        return line;
    };
    const std::string rule(width, '\xCD');
    PrintLine(framed('\xC9', rule, '\xBB'));
    for (const std::string_view line : inner) PrintLine(framed('\xBA', line, '\xBA'));
    PrintLine(framed('\xC8', rule, '\xBC'));
}

}  // namespace host
