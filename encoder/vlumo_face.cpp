/*
 * Holds the fixed texts vlumo shows of itself, put together at compile time. The usage and version
 * texts are private to this file and leave it through kUnixFace, which the command line code takes
 * as a whole; the help box is exported on its own for ShowHelpBox. Static assertions stop the
 * build when the container's format version moves away from 1.1 or a help line does not fit the
 * frame.
 */
#include "encoder/vlumo_face.h"

#include "encoder/container.h"

#ifndef VLUMO_VERSION
#error "the build gives the release number as VLUMO_VERSION"
#endif

namespace vlz {
namespace {

// A raw string: line breaks, quotes and spacing are kept exactly as typed, and the text starts
// right after the opening parenthesis so that no blank line comes first. A closing parenthesis
// directly followed by a double quote would end it early. Nothing here compares the list with
// kCommandLineOptions, so a change to an option has to be made in both places.
constexpr char kUsage[] =
    R"(Usage: vlumo [OPTION]... [FILE]...
Compress each FILE into a .vlz container beside it with a static Huffman
code, and keep FILE; unvlumo restores it. The container is named after
FILE's name up to its first dot, in lower case, plus .vlz (Report.2026.txt
gives report.vlz); unvlumo gives the file its whole name back. With no
FILE, or where FILE is -, read standard input and write standard output.

  -c, --stdout        write the containers to standard output, no file
  -o, --output=FILE   write the one container as FILE (- is standard output)
  -S, --suffix=SUF    name each container after FILE's whole name plus SUF:
                      vlumo -S .vlz a.tar.gz writes a.tar.gz.vlz
  -f, --force         replace whatever is in the way (not a directory or a
                      device), follow a symbolic link, write to a terminal
  -k, --keep          keep FILE (it always is kept)
      --rm            remove FILE once its container is in place
  -n, --no-name       store 12 characters of the name only, no trailer
  -C, --check         write the trailer, with a checksum, on every container
      --name=NAME     the name to store for standard input
  -r, --recursive     encode every file below each directory FILE
  -T, --threads=N     use N threads, 1 to 1024 (default: the CPUs it may use)
  -v, --verbose       a line for each file, with its rate
  -q, --quiet         no notes or warnings; errors are still shown
  -d, --decompress    restore: runs the unvlumo beside vlumo (so do -t, -l)
  -t, --test          check containers, as unvlumo -t does
  -l, --list          list containers, as unvlumo -l does
  -1 .. -9, --fast, --best
                      accepted; the format has one level, and it is that
  -h, --help          show this text and exit
  -V, --version       show the version and exit
  --                  end the options: a FILE may start with - after it

A file already under the container's name is kept, and FILE refused with a
line that says why, unless that is FILE's own older container or -f is
given. Several files print nothing but failures (-v: a line each). One FILE
with no option is a PC's run: its progress line, the closing lines, and at
a terminal a key to press after a fatal error. An argument that names no
file keeps its PC meaning: vlumo alone at a terminal, vlumo '?' and vlumo /?
the help box, vlumo + the about screen, vlumo '`' the containers here
(quote `, ? and ~ from the shell: unvlumo '~').

Environment:
  VLUMO_THREADS=N  the number of threads, as -T N (which wins)
  VLUMO_DEBUG=1    failures also name the step they happened in
  TMPDIR           where a pipe is copied, to be read twice (else /tmp)

Exit status: 0 when every FILE was done, 1 for any failure (each one line
on standard error: "vlumo: FILE: reason").

The manual page vlumo(1) says more.
)";

// The f suffix matters: 1.1 has no exact binary form, so a float holding it would not equal the
// double 1.1. When the format version changes, the literal here and the text below change
// together.
static_assert(kVersion == 1.1f, "the version text names the format version the container carries");
// Adjacent literals are joined by the compiler, so VLUMO_VERSION must expand to a quoted string,
// not a bare number.
constexpr char kVersionText[] = "vlumo " VLUMO_VERSION "\nwrites the vlz container format, version 1.1\n";

}  // namespace

// Filled by position: the program's name, the --help text, then the --version text. The header's
// extern declaration gives this const object external linkage.
const host::UnixFace kUnixFace = {"vlumo", kUsage, kVersionText};

// The 15 lines inside the frame, each exactly 48 characters.
extern constexpr host::HelpBoxLines kHelpBox = {
    " vlumo & unvlumo - made by the vlumo team       ", " vlumo: created december 2026, vlumo team studio",
    " home: https://vlumo.example.org/               ", "                                                ",
    "                                                ", " in dos at commandline:                         ",
    " vlumo [filename] ------- encode a file         ", " unvlumo [filename] ----- decode a file         ",
    " vlumo [/?] ------------- this helpfile         ", " unvlumo [/?] ----------- this helpfile         ",
    " vlumo [+] -------------- about vlumo           ", " in windows:                                    ",
    " drag and drop the file to:  vlumo (encode)     ", "                           unvlumo (decode)     ",
    "(vlz;v1.2)                                      ",
};

// Can be checked while compiling because kHelpBox is defined constexpr, though other files see
// just an extern const. An edited line needs its padding adjusted: the about line has 37
// characters of text and 11 spaces, 48 in all.
static_assert(host::FitsTheFrame(kHelpBox), "every help line is 48 characters between the borders");

}  // namespace vlz
