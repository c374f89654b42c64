/*
 * Holds the fixed texts that unvlumo shows for --help and --version and hands them out, with the
 * program's name, as one constant object. The two texts are private to this file, so that object
 * is the only way to them; main passes it to RunDecoder. Nothing is computed at run time: the
 * release number is pasted in by the preprocessor, and the build stops if it is not defined or if
 * the container format's version moves away from the one the text names.
 */
#include "decoder/usage.h"

#include "encoder/container.h"

#ifndef VLUMO_VERSION
#error "the build gives the release number as VLUMO_VERSION"
#endif

namespace unvlz {
namespace {

// A raw literal, so backslashes, quotes and line breaks come out just as they stand here; the text
// must not hold a closing parenthesis directly followed by a double quote, which would end it
// early. The option list repeats kCommandLineOptions by hand and no check ties the two, so change
// them together.
constexpr char kUsage[] =
    R"(Usage: unvlumo [OPTION]... NAME
Restore the file that the .vlz container NAME holds, byte for byte, under
the name stored in it, into the container's directory. A NAME whose last
part holds no dot gets .vlz added.

  unvlumo report              restore report.txt (as stored) from report.vlz
  unvlumo --stdout report | less
                              the restored bytes on standard output, no file
  unvlumo --test report       decode it all and write nothing
  unvlumo                     the framed help box (also unvlumo '?', /?)
  unvlumo '~'                 the favourites screen, until a key is pressed

The argument is one container name, as typed at a PC's prompt: a "?"
anywhere in it shows the help box, else a "~" the favourites screen, and an
argument longer than 45 characters the help box. Quote what the shell would
take itself: ~ is the home directory, ? a pattern and a lone ` leaves it
waiting for more; so write unvlumo '~', unvlumo '?' and vlumo '`'.

A name means the file spelled the same, letter case aside: any Linux name
works, however long and with as many dots as it has. Where names differ only
in case, the spelling typed wins, then the lower-case one. Both / and \
separate directories; a colon is a letter like any other. The file is
restored under the stored name's last part (a drive prefix such as A:
dropped), in lower case, into the container's directory, with the
container's permission bits, group and modification time.

Options:
  -c, --stdout         write the restored bytes to standard output and no
                       file; the progress lines go to standard error.
                       Refused when standard output is a terminal.
  -f, --force          restore over a file of the stored name; unvlumo always
                       does, so this changes nothing
  -k, --keep           keep the container; it always is
  -o, --output=FILE    write the restored file as FILE (one NAME only)
  -q, --quiet          no progress lines; errors still shown
  -t, --test           decode the whole container and write nothing: the
                       lines and the exit status are those of a real run
  -h, --help           show this text and exit
  -V, --version        show the version and exit
  --                   end of the options: a name that starts with - can
                       follow (./-x names it too)

Short options go together: -tq is -t -q, -o r.txt and -or.txt are one. An
argument that does not start with - is never an option, so unvlumo /? still
shows the help box; an unknown option is refused.

The restored file is written to a temporary file beside it and put in place
only when complete: an old file of that name stays as it was until then.

The format holds no checksum. A changed payload bit usually decodes to wrong
bytes without any sign; what can be told is told: a container cut short or
with a size no file can have is refused, and bytes left after the last code
get a warning on standard error (the file is still restored).

Environment:
  VLUMO_THREADS=N  use N threads (1 to 1024) on a large file; 1 keeps to one
                   thread. Unset: as many as the CPUs this process may use.
                   Files of a few megabytes or less always use one thread.

Exit status: 0 when the run did what was asked (a sound container, for
--test), 1 for every failure (an invalid or damaged container among them).

The manual page unvlumo(1) says more.
)";

// The f suffix matters: 1.1 has no exact binary form, so 1.1f and the double 1.1 are different
// values and would not compare equal.
static_assert(vlz::kVersion == 1.1f, "the version text names the format version the container carries");
// Joined from neighbouring literals, so VLUMO_VERSION must expand to a quoted string: "2.0" gives
// the first line "unvlumo 2.0".
constexpr char kVersionText[] = "unvlumo " VLUMO_VERSION "\nreads the vlz container format, version 1.1\n";

}  // namespace

// A const at namespace scope is local to its file by default; the extern declaration in usage.h is
// what lets main link to this one. The initialisers go by position: name, help text, version text.
const host::UnixFace kUnixFace = {"unvlumo", kUsage, kVersionText};

}  // namespace unvlz
