/*
 * Decides whether a command answers at once, refuses to run or goes on. An information option
 * gives the caller an exit status, and no value means the run continues. The refusals all go
 * through RefuseOption, which throws RunRefused, so a check needs no return after it and the code
 * below runs only when it held.
 */
#include "host/unix_face.h"

#include <unistd.h>

#include <string>

#include "host/command_line.h"
#include "host/console.h"
#include "host/cp437.h"
#include "host/failure.h"
#include "host/output.h"
#include "host/program.h"
#include "host/shown_name.h"
#include "host/start_up.h"

namespace host {
namespace {

// Written with checked writes: a --help into a full disk or a closed pipe
// is a failed run, not a silent success.
void WriteText(std::string_view text) {
    StandardOutput out;
    out.Write(std::as_bytes(std::span(text.data(), text.size())));
}

}  // namespace

std::optional<int> AnswerInformationOptions(std::uint32_t options, const UnixFace& face) {
    // Help is tested first: with both flags set, only the usage is printed.
    if (options & kOptionHelp) {
        Step step("ShowUsage");
        WriteText(face.usage);
        return 0;
    }
    if (options & kOptionVersion) {
        Step step("ShowVersion");
        WriteText(face.version);
        return 0;
    }
    return std::nullopt;
}

void TakeStandardOutputForData(const UnixFace& face, std::string_view data, bool compressed, bool force) {
    if (ClosedAtStart(STDOUT_FILENO))
        RefuseOption(face, "standard output is closed, so " + std::string(data) + " would be lost; nothing done");
    if (compressed && !force && StandardOutputIsTerminal())
        RefuseOption(face, std::string(data) +
                               " is not written to a terminal; redirect standard output to a file or a pipe "
                               "(-f writes it there anyway)");
    // Comes last, so a refusal above leaves the console's lines where they were going.
    SendConsoleToStandardError();
}

void TakeStandardInputForData(const UnixFace& face, std::string_view data) {
    if (ClosedAtStart(STDIN_FILENO)) RefuseOption(face, "standard input is closed; nothing done");
    // Takes no force flag, unlike the output side: a terminal is refused here even under -f.
    if (isatty(STDIN_FILENO) != 0)
        RefuseOption(face, std::string(data) + " is not read from a terminal; name a file or redirect standard input");
}

void RefuseControlCharacters(const UnixFace& face, std::span<const FileArgument> arguments,
                             std::string_view nothingDone) {
    // The first offending argument ends the loop by the throw, so only that one is named.
    for (const FileArgument& argument : arguments)
        if (!argument.file && ArgumentHoldsControlCharacter(argument.typed))
            RefuseOption(face, "the argument " + ShownName(argument.typed) +
                                   " holds a control character and names no file; " + std::string(nothingDone));
}

void RefuseOption(const UnixFace& face, std::string_view why) {
    // With program "vlumo", the message reads "vlumo: standard input is closed; nothing done".
    throw RunRefused(std::string(face.program) + ": " + std::string(why));
}

}  // namespace host
