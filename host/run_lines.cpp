/*
 * Sends a run's output straight to the console, or records it in order, tagged by kind, until
 * PlayBack replays it through the same console functions. Quiet drops pieces and lines in both,
 * never errors.
 */
#include "host/run_lines.h"

#include "host/console.h"

namespace host {

void ConsoleLines::Print(std::string_view cp437) {
    if (!quiet_) host::Print(cp437);
}

void ConsoleLines::PrintLine(std::string_view cp437) {
    if (!quiet_) host::PrintLine(cp437);
}

void ConsoleLines::PrintErrorLine(std::string_view cp437) {
    // An error starts a line of its own where the console is standard error.
    host::EndOpenLine();
    host::PrintErrorLine(cp437);
}

void ConsoleLines::EndOpenLine() { host::EndOpenLine(); }

void KeptLines::Print(std::string_view cp437) {
    if (quiet_) return;
    kept_.push_back({Kind::Piece, std::string(cp437)});
    // An empty piece opens no line, so a later EndOpenLine adds no blank one.
    if (!cp437.empty()) open_ = true;
}

void KeptLines::PrintLine(std::string_view cp437) {
    if (quiet_) return;
    kept_.push_back({Kind::Line, std::string(cp437)});
    open_ = false;
}

void KeptLines::PrintErrorLine(std::string_view cp437) {
    // The line end is recorded ahead of the error, so PlayBack needs no EndOpenLine of its own.
    EndOpenLine();
    kept_.push_back({Kind::Error, std::string(cp437)});
}

void KeptLines::EndOpenLine() {
    if (open_) PrintLine("");
}

void KeptLines::PlayBack() {
    for (const Kept& k : kept_) {
        switch (k.kind) {
            case Kind::Piece: host::Print(k.text); break;
            case Kind::Line: host::PrintLine(k.text); break;
            case Kind::Error: host::PrintErrorLine(k.text); break;
        }
    }
    kept_.clear();
    open_ = false;
}

}  // namespace host
