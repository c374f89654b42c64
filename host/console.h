#pragma once
// The text console. Texts are UTF-8, as the terminal takes them; whatever
// is no printable UTF-8 (a control byte, a C1 control, a byte that is no
// UTF-8) leaves as a glyph instead, so nothing a program prints (names from
// arguments or from a container included) can drive the terminal. Names are
// quoted readably before they get here (host/shown_name.h); this is the
// guard behind that. The PC's own texts (the help box, a stored name) are
// CP437 and converted with Cp437ToUtf8 first. The line end is LF.

#include <span>
#include <string_view>

namespace host {

void Print(std::string_view text);           // without a line end; shown at once
void PrintLine(std::string_view text);       // with a line end
void PrintErrorLine(std::string_view text);  // one line on standard error

// Ends an open line (one printed without a line end) so that what follows
// starts on a new line; does nothing when the last piece ended its line.
void EndOpenLine();

// True while a line printed without a line end is open on standard output.
bool LineIsOpen();

// Ends an open line from a signal handler, so that a run that dies of a
// signal leaves no unterminated line for the shell's prompt to follow.
// Async-signal-safe: everything Print wrote has left its buffer already.
void EndOpenLineFromSignal();

// A box in CP437 double lines around the given inner lines (CP437), all of
// one width.
void PrintFramedBox(std::span<const std::string_view> inner);

// From now on Print and PrintLine go to standard error, so that standard
// output carries nothing but the data a pipe was given it for.
void SendConsoleToStandardError();

// The errno of the first line that could not be written to standard output
// (a full disk, a reader gone while SIGPIPE is ignored), 0 while every line
// reached it. The program ends in that failure (host/program.h).
int ConsoleOutputFailure();

// Whether what Print shows lands on a terminal, where a person watches it.
bool ConsoleIsTerminal();

// A short ASCII text shown at the cursor after what was printed, replacing
// the one shown before; it is taken away again before anything else is
// printed, so it never stays among the lines. Only for a terminal.
void ShowTransient(std::string_view ascii);

}  // namespace host
