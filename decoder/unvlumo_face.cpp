/*
 * Holds the texts unvlumo shows about itself and defines the two objects its header declares:
 * kUnixFace, made of the program name, the usage text and the version text, and kHelpBox, the
 * lines of the framed box. It is constant data with no code to run. What can be checked is checked
 * while compiling: a build without VLUMO_VERSION, a changed format version or a help line of the
 * wrong width stops there.
 */
#include "decoder/unvlumo_face.h"

#include "encoder/container.h"

#ifndef VLUMO_VERSION
#error "the build gives the release number as VLUMO_VERSION"
#endif

namespace unvlz {
namespace {

// A raw string, so quotes, backquotes and line ends stand as typed. The text starts right after
// the opening bracket, which avoids an empty first line, and it ends with a line end of its own. A
// closing bracket directly followed by a double quote would end it early; the reverse order, as in
// the exit status paragraph, is harmless. Nothing here compares it with kCommandLineOptions, so an
// option changed there needs its line changed here by hand.
constexpr char kUsage[] =
    R"(Usage: unvlumo [OPTION]... [NAME]...
Restore the file each .vlz container NAME holds, byte for byte, under the
whole name it keeps, into the container's directory (a NAME whose last part
holds no dot gets .vlz added: unvlumo report reads report.vlz). With no
NAME, or where NAME is -, read standard input and write standard output,
every container of the stream in turn.

  -c, --stdout        write the restored bytes to standard output, no file
  -o, --output=FILE   write the restored file as FILE (- is standard output)
  -f, --force         replace a file of other bytes, also a read-only one
                      (not a directory), and follow a linked container
  -k, --keep          keep the container (it always is kept)
      --rm            remove the container once its file is in place
  -n, --no-name       restore under the 12-character stored name instead
  -r, --recursive     restore every .vlz file below each directory NAME
  -S, --suffix=SUF    containers end in SUF, not .vlz: a NAME without it
                      gets it, and -r takes the files that end in it
  -t, --test          decode and check each container, write nothing
  -l, --list          list each container: sizes, rate, checksum, names
  -T, --threads=N     use N threads, 1 to 1024 (default: the CPUs it may use)
  -v, --verbose       a line for each container
  -q, --quiet         no notes or warnings; errors are still shown
  -d, --decompress    accepted: restoring is what unvlumo does
  -1 .. -9, --fast, --best
                      accepted, and change nothing
  -h, --help          show this text and exit
  -V, --version       show the version and exit
  --                  end the options: a NAME may start with - after it

A file already under the restored name is kept, and the container refused
with a line that says why, unless it holds the very bytes restored (then
nothing is written and the run succeeds), or -f is given. A checksum in the
container is checked on every restore and test; a mismatch is "damaged",
and nothing is restored. Several containers print nothing but failures
(-v: a line each). One NAME with no option is a PC's run: its progress
lines, and at a terminal a key to press after a fatal error. An argument
that names no container keeps its PC meaning: unvlumo alone at a terminal,
unvlumo '?' and unvlumo /? the help box, unvlumo '~' the favourites screen
(quote `, ? and ~ from the shell: vlumo '`').

Environment:
  VLUMO_THREADS=N  the number of threads, as -T N (which wins)
  VLUMO_DEBUG=1    failures also name the step they happened in

Exit status: 0 when every NAME was done (a sound container, for -t), 1 for
any failure (each one line on standard error: "unvlumo: NAME: reason").

The manual page unvlumo(1) says more.
)";

// The f matters: a float 1.1 widened to double does not equal the double 1.1, so a float kVersion
// would fail against a plain 1.1. When this stops the build, the number typed in kVersionText must
// change too.
static_assert(vlz::kVersion == 1.1f, "the version text names the format version the container carries");
// VLUMO_VERSION must expand to a quoted string, since adjacent literals are joined: "1.2.0" gives
// a first line of unvlumo 1.2.0.
constexpr char kVersionText[] = "unvlumo " VLUMO_VERSION "\nreads the vlz container format, version 1.1\n";

}  // namespace

// A const at namespace scope is private to its file by default; the extern declaration in the
// included header is what lets other files link to this one.
const host::UnixFace kUnixFace = {"unvlumo", kUsage, kVersionText};

// The 15 lines inside the frame, each exactly 48 characters. The decoder's
// box differs from the encoder's in its credit line and the lines that name
// what each program does.
extern constexpr host::HelpBoxLines kHelpBox = {
    " vlumo & unvlumo - made by the vlumo team       ", " unvlumo: made december 2026, vlumo team studio ",
    " home: https://vlumo.example.org/               ", "                                                ",
    "                                                ", " in dos at commandline:                         ",
    " vlumo [filename] ------- shrink a file         ", " unvlumo [filename] ----- unshrink a file       ",
    " vlumo [/?] ------------- this helpfile         ", " unvlumo [/?] ----------- this helpfile         ",
    " vlumo [~] -------------- about vlumo           ", " in windows:                                    ",
    " drag and drop the file to:  vlumo (shrink)     ", "                           unvlumo (unshrink)   ",
    "(vlz;v1.1)                                      ",
};

// This can run at compile time because kHelpBox is constexpr here, though the header shows it only
// as const. Padding counts: the last line is 10 characters and 38 spaces.
static_assert(host::FitsTheFrame(kHelpBox), "every help line is 48 characters between the borders");

}  // namespace unvlz
