// vlumo: compresses files into .vlz containers beside them.
//
// The command line decides the road (host/file_program.h): an argument that
// names a file is that file; one that names no file keeps the meaning it
// had at a PC's prompt (the about screen, the listing, the help box); no
// argument with standard input on a pipe is a filter. Each file is one run
// of the encoding steps (encoder/encode_run.h); many files are run side by
// side. Restoring, testing and listing (-d, -t, -l) are unvlumo's: vlumo
// hands the process over to the unvlumo installed beside it.

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "encoder/about_screen.h"
#include "encoder/encode_run.h"
#include "encoder/name_trailer.h"
#include "encoder/vlumo_face.h"
#include "host/command_line.h"
#include "host/failure.h"
#include "host/file_program.h"
#include "host/hand_over.h"
#include "host/host.h"
#include "host/shown_name.h"

namespace {

// What the options ask of the container's name trailer.
vlz::TrailerChoice TrailerAsked(const host::CommandLine& line) {
    if (line.Has(host::kOptionNoName)) return vlz::TrailerChoice::Never;
    if (line.Has(host::kOptionCheck)) return vlz::TrailerChoice::Always;
    return vlz::TrailerChoice::WhereNeeded;
}

// The screen an argument that names no file asks for, by the PC's rules: a
// "+" anywhere the about screen, a "`" the listing, a "?", nothing, or more
// than 45 characters the help box. Only the bare requests are shown
// everywhere; a name that merely holds such a character gets its text
// screens (which a pipe can take), and the graphics screen at a terminal.
std::optional<int> Screen(std::string_view argument, bool bare) {
    const std::string tail = host::CommandTailOf(argument);
    if (tail.find('+') != std::string::npos) {
        if (!bare && isatty(STDOUT_FILENO) == 0) return 1;
        return vlz::ShowAboutScreen();
    }
    if (tail.find('`') != std::string::npos) {
        if (!bare && isatty(STDOUT_FILENO) == 0) return 1;
        host::Step step("ListContainers");
        host::ListDirectory("*.vlz");
        return 0;
    }
    if (host::ShowsHelpBox(tail)) return host::ShowHelpBox(vlz::kHelpBox);
    return std::nullopt;
}

bool Bare(std::string_view argument) {
    const std::string tail = host::CommandTailOf(argument);
    return tail == "?" || tail == "/?" || tail == "`" || tail == "+";
}

int Run(const host::CommandLine& line, int argc, char** argv) {
    // Restoring, testing and listing a container are unvlumo's work, with the
    // same arguments (tar -I vlumo -x runs vlumo -d).
    if (line.Has(host::kOptionDecompress) || line.Has(host::kOptionTest) || line.Has(host::kOptionList)) {
        const host::HandOverFailure failure = host::HandOver("un", argc, argv);
        throw host::RunRefused("vlumo: " + host::ShownName(failure.program) + ": " +
                               host::Reason(host::KindOfSystemError(failure.error)) +
                               " (restoring, testing and listing are its work)");
    }
    const std::optional<std::string> suffix = line.suffix;
    const host::FileProgram program{
        .face = vlz::kUnixFace,
        .nothingDone = "nothing encoded",
        .lookedUpAs = [](std::string_view a) { return std::string(a); },
        .takesFromTree =
            [&](std::string_view name) {
                // A container is no file to encode again.
                return !name.ends_with(".vlz") && !(suffix && name.ends_with(*suffix));
            },
        .writesCompressedData = true,
        .screen = [](std::string_view a) { return Screen(a, Bare(a)); },
        .bare = Bare,
        .helpBox = [] { return host::ShowHelpBox(vlz::kHelpBox); },
        .refuseOptions =
            [](const host::CommandLine& l, std::size_t) {
                if (l.Has(host::kOptionNoName) && l.Has(host::kOptionCheck))
                    host::RefuseOption(vlz::kUnixFace,
                                       "-n leaves the name trailer out and -C asks for it on every container; "
                                       "give one of them");
                // A name no file can take would make a container that only
                // -c or -o restores: refused before standard input is read.
                if (l.name && !l.name->empty()) {
                    const std::optional<std::string> final = vlz::TrailerFinalPart(*l.name);
                    if (!final)
                        host::RefuseOption(vlz::kUnixFace,
                                           "--name " + host::ShownName(*l.name) +
                                               " names no file; give a file's name, or --name= for none");
                    if (final->size() > vlz::kMostTrailerNameBytes)
                        host::RefuseOption(vlz::kUnixFace, "--name holds a name of " + std::to_string(final->size()) +
                                                               " bytes; a container holds at most " +
                                                               std::to_string(vlz::kMostTrailerNameBytes));
                }
            },
        .run =
            [&](const host::FileArgument& file, const host::RunSettings& settings, host::RunLines& lines,
                unsigned helpers, host::RunOutcome& outcome) {
                vlz::EncodeRequest r;
                r.argument = file.IsStandardInput() ? std::string() : file.typed;
                r.input = file.file;
                r.toStandardOutput = settings.toStandardOutput;
                r.output = settings.output;
                r.force = settings.force;
                r.storedName = line.name.value_or("");
                r.trailer = TrailerAsked(line);
                r.suffix = line.suffix;
                r.helpers = helpers;
                return vlz::EncodeFile(r, lines, outcome);
            },
        .beforeRuns = {},
        .afterRuns =
            [](host::RunLines& lines, bool anyDone) {
                if (!anyDone) return;
                lines.PrintLine("");
                lines.PrintLine("");
                lines.PrintLine("(in Windows: you now can close this window)");
            },
    };
    return host::RunFileProgram(line, program);
}

}  // namespace

int main(int argc, char** argv) {
    return host::RunProgram("vlumo", [&] {
        // Inside the program's run: even reading the command line can run
        // out of memory, and that is reported like any failure.
        const host::CommandLine line = host::ParseCommandLine("vlumo", argc, argv, vlz::kCommandLineOptions);
        if (!line.error.empty()) throw host::RunRefused(line.error);
        return Run(line, argc, argv);
    });
}
