#pragma once
// What one file's run has to say. Its lines are kept while it works and
// written when it ends, in order, each line in one write: runs side by side,
// or programs side by side (xargs -P), never mix inside a line. A run that
// fails or is refused leaves out its progress lines: no line names a file
// that was not written. A run alone on a terminal shows its open progress
// line as soon as it shows how far it has come (host/progress.h).

#include <string>
#include <string_view>
#include <vector>

namespace host {

// What a program's runs say, as the command line decided.
struct LineOptions {
    // The progress lines (on standard output, or on standard error where
    // standard output carries data).
    bool progress = true;
    // Notes and warnings, on standard error. Errors are always said.
    bool notes = true;
};

class RunLines {
public:
    explicit RunLines(LineOptions options = {}, bool alone = false) : options_(options), alone_(alone) {}

    // A piece of the progress line, without its end.
    void Print(std::string_view text);
    // A progress line, or the end of the open one.
    void PrintLine(std::string_view text);
    // A note or a warning; kept out where notes are.
    void PrintNote(std::string_view text);
    // An error: a line of its own on standard error, always.
    void PrintErrorLine(std::string_view text);

    // The run writes its data to standard output: no progress line names a
    // file it does not write.
    void LeaveOutProgress() { options_.progress = false; }

    // The run failed: its progress lines are left out (an open line the
    // terminal shows already is ended).
    void DropProgress();

    // Whether a progress figure may follow the open line: the run is alone,
    // its lines are shown, and a person watches a terminal.
    bool Live() const;
    // Before the first figure: writes what is kept so far, the open line
    // included, so that the figure follows it.
    void ShowSoFar();

    // Writes what is kept, in order, and forgets it.
    void PlayBack();

private:
    enum class Kind { Piece, Line, Note, Error };
    struct Kept {
        Kind kind;
        std::string text;
    };
    LineOptions options_;
    bool alone_;
    bool pieceShown_ = false;  // the open line is on the terminal already
    std::vector<Kept> kept_;
};

}  // namespace host
