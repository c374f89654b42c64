#include "decoder/decoder_program.h"

#include <unistd.h>

#include <optional>
#include <string>

#include "decoder/container_listing.h"
#include "decoder/decode_run.h"
#include "decoder/favourites.h"
#include "decoder/restored_names.h"
#include "decoder/unvlumo_face.h"
#include "host/file_program.h"
#include "host/host.h"

namespace unvlz {
namespace {

// The screen an argument that names no container asks for, by the PC's
// rules: a "?", nothing, or more than 45 characters the help box, else a "~"
// the favourites screen. Only the bare requests are shown everywhere; a name
// that merely holds such a character gets the help box (a pipe can take
// it), and the favourites at a terminal.
std::optional<int> Screen(std::string_view argument, bool bare) {
    const std::string tail = host::CommandTailOf(argument);
    if (host::ShowsHelpBox(tail)) return host::ShowHelpBox(kHelpBox);
    if (tail.find('~') != std::string::npos) {
        if (!bare && isatty(STDOUT_FILENO) == 0) return 1;
        return ShowFavourites();
    }
    return std::nullopt;
}

bool Bare(std::string_view argument) {
    const std::string tail = host::CommandTailOf(argument);
    return tail == "?" || tail == "/?" || tail == "~";
}

}  // namespace

int RunDecoder(const host::CommandLine& line) {
    ListingSums sums;
    const bool listing = line.Has(host::kOptionList);
    const host::FileProgram program{
        .face = kUnixFace,
        .nothingDone = "nothing restored",
        // With -S, as gzip -d -S: a name without the suffix gets it, and a
        // tree gives the files that end in it.
        .lookedUpAs =
            [&](std::string_view a) {
                if (!line.suffix) return CompleteContainerName(a);
                return a.ends_with(*line.suffix) ? std::string(a) : std::string(a) + *line.suffix;
            },
        .takesFromTree = [&](std::string_view name) { return name.ends_with(line.suffix.value_or(".vlz")); },
        .writesCompressedData = false,
        .screen = [](std::string_view a) { return Screen(a, Bare(a)); },
        .bare = Bare,
        .helpBox = [] { return host::ShowHelpBox(kHelpBox); },
        .refuseOptions = {},
        .run =
            [&](const host::FileArgument& file, const host::RunSettings& settings, host::RunLines& lines,
                unsigned helpers, host::RunOutcome& outcome) {
                if (listing) return ListContainer(file, line.Has(host::kOptionNoName), lines, sums, outcome);
                DecodeRequest r;
                r.argument = file.IsStandardInput() ? std::string() : file.LookedFor();
                r.container = file.file;
                r.onlyTesting = settings.testing;
                r.toStandardOutput = settings.toStandardOutput;
                r.output = settings.output;
                r.force = settings.force;
                r.storedNameOnly = line.Has(host::kOptionNoName);
                r.helpers = helpers;
                return DecodeFile(r, lines, outcome);
            },
        .beforeRuns =
            [&] {
                if (listing && !line.Has(host::kOptionQuiet)) host::PrintLine(ListingHeading());
            },
        .afterRuns =
            [&](host::RunLines& lines, bool) {
                if (listing && sums.containers > 1)
                    lines.PrintLine(ListingTotals(sums.containerBytes, sums.restoredBytes));
            },
    };
    return host::RunFileProgram(line, program);
}

}  // namespace unvlz
