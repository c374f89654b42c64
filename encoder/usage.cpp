/*
 * Holds the fixed texts vlumo shows on a Unix command line and bundles them with the program's
 * name into kUnixFace. The entry point passes that object to the host helpers that answer the
 * information options and refuse bad ones, and to the decoder when -d is given. The build must
 * define VLUMO_VERSION, or compilation stops here.
 */
#include "encoder/usage.h"

#include "encoder/container.h"

#ifndef VLUMO_VERSION
#error "the build gives the release number as VLUMO_VERSION"
#endif

namespace vlz {
namespace {

// A raw string, so backslashes, quotes and line breaks appear exactly as typed, and the first
// closing parenthesis followed by a double quote ends it. Nothing ties this text to the code: a
// new option goes both here and in kCommandLineOptions, and the 45 characters are written by hand
// while the entry point tests host::kCommandTailLimit.
constexpr char kUsage[] =
    R"(Usage: vlumo [OPTION]... FILE
Compress FILE into a .vlz container beside it with a static Huffman code;
unvlumo restores it. The container is named as FILE's name up to its first
dot, plus .vlz, in FILE's directory. FILE itself is kept.

  vlumo report.txt            write report.vlz beside report.txt
  vlumo --stdout report.txt | ssh box 'cat > r.vlz'
                              the same container, on standard output
  vlumo                       the framed help box (also vlumo '?', vlumo /?)
  vlumo +                     the about screen; "r" melts it, a key ends it
  vlumo '`'                   list the .vlz containers of this directory

The argument is one file name, as typed at a PC's prompt: a "+", a "`" or a
"?" anywhere in it chooses the screen above (tested in that order), and an
argument longer than 45 characters shows the help box. Quote what the shell
would take itself: a lone ` leaves it waiting for more, ? is a pattern and
~ the home directory; so write vlumo '`', vlumo '?' and unvlumo '~'.

A name means the file spelled the same, letter case aside: any Linux name
works, however long and with as many dots as it has; only an empty name, "."
and "..", and names with control characters or characters that have no CP437
form are refused. Where names differ only in case, the spelling typed wins,
then the lower-case one. New files are created in lower case. Both / and \
separate directories. The container keeps FILE's name cut to 12 characters;
when that cuts it, vlumo says on standard error under which name unvlumo
restores it. The container gets FILE's permission bits, group and
modification time.

Options:
  -c, --stdout         write the container to standard output and no file;
                       the progress and closing lines go to standard error.
                       Refused when standard output is a terminal.
  -d, --decompress     restore, as unvlumo does; with -t, test
  -f, --force          write the container even where its name holds a
                       container of another file, or no container
  -k, --keep           keep FILE; it always is, so this changes nothing
  -o, --output=FILE    write the container as FILE (one FILE only)
  -q, --quiet          no progress and no closing lines; errors still shown
  -t, --test           with -d: decode it all and write nothing
      --name=NAME      the name to store in a container of standard input
  -h, --help           show this text and exit
  -V, --version        show the version and exit
  --                   end of the options: a file whose name starts with -
                       can follow (./-x.txt names it too)

Short options go together: -dc is -d -c, -qo x.vlz is -q -o x.vlz, and
-ox.vlz is -o x.vlz. An argument that does not start with - is never an
option, so vlumo /? still shows the help box; an unknown option is refused.

The container is written to a temporary file beside it and put in place
only when complete: an old container stays as it was until then.

Environment:
  VLUMO_THREADS=N  use N threads (1 to 1024) on a large file; 1 keeps to one
                   thread. Unset: as many as the CPUs this process may use.
                   Files of a few megabytes or less always use one thread.

Exit status: 0 when the run did what was asked, 1 for every failure.

The manual page vlumo(1) says more.
)";

// Stops the build when kVersion changes, since the 1.1 in the text below is typed by hand. The f
// suffix matters: as a double, 1.1 is a different number from the float.
static_assert(kVersion == 1.1f, "the version text names the format version the container carries");
// Adjacent literals are joined at compile time, so VLUMO_VERSION must expand to a quoted string; a
// bare number would not compile.
constexpr char kVersionText[] = "vlumo " VLUMO_VERSION "\nwrites the vlz container format, version 1.1\n";

}  // namespace

// A const object at namespace scope is local to its file by default; the extern declaration in
// usage.h is what lets other files link to this one.
const host::UnixFace kUnixFace = {"vlumo", kUsage, kVersionText};

}  // namespace vlz
