#include "host/run_lines.h"

#include <algorithm>

#include "host/console.h"

namespace host {

void RunLines::Print(std::string_view text) {
    if (options_.progress) kept_.push_back({Kind::Piece, std::string(text)});
}

void RunLines::PrintLine(std::string_view text) {
    if (options_.progress) kept_.push_back({Kind::Line, std::string(text)});
}

void RunLines::PrintNote(std::string_view text) {
    if (options_.notes) kept_.push_back({Kind::Note, std::string(text)});
}

void RunLines::PrintErrorLine(std::string_view text) { kept_.push_back({Kind::Error, std::string(text)}); }

void RunLines::DropProgress() {
    std::erase_if(kept_, [](const Kept& k) { return k.kind == Kind::Piece || k.kind == Kind::Line; });
    if (pieceShown_) host::EndOpenLine();
    pieceShown_ = false;
}

bool RunLines::Live() const { return alone_ && options_.progress && ConsoleIsTerminal(); }

void RunLines::ShowSoFar() {
    PlayBack();
    pieceShown_ = LineIsOpen();
}

void RunLines::PlayBack() {
    std::string open;  // a piece waiting for the end of its line
    const auto endOpen = [&] {
        if (!open.empty()) host::PrintLine(open);
        open.clear();
    };
    for (const Kept& k : kept_) {
        switch (k.kind) {
            case Kind::Piece: open += k.text; break;
            case Kind::Line:
                host::PrintLine(open + k.text);
                open.clear();
                break;
            case Kind::Note:
            case Kind::Error:
                // A message starts a line of its own.
                endOpen();
                host::EndOpenLine();
                host::PrintErrorLine(k.text);
                break;
        }
    }
    // Left open: shown so, to be ended by what comes next (the run still
    // works, and a figure follows it).
    if (!open.empty()) host::Print(open);
    kept_.clear();
}

}  // namespace host
