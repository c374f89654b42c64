/*
 * Gives command-line programs their shared answers to help and version requests and their refusals
 * of unsuitable options or arguments. Each refusal goes through RefuseOption, which throws
 * RunRefused with the program's name in front, so control never returns to the check that failed.
 */
#include "host/unix_face.h"

#include <string>

#include "host/command_line.h"
#include "host/console.h"
#include "host/cp437.h"
#include "host/failure.h"
#include "host/output.h"
#include "host/program.h"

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
    // Help is tested first, so it wins when both options are set. The 0 is the exit status; an
    // empty result tells the caller to carry on.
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

void TakeStandardOutputForData(const UnixFace& face, std::string_view data) {
    // Checked before the console is redirected, so a refusal leaves the console's output where it
    // was.
    if (StandardOutputIsTerminal())
        RefuseOption(face, std::string(data) +
                               " is not written to a terminal; redirect standard output "
                               "to a file or a pipe");
    SendConsoleToStandardError();
}

void RefuseControlCharacters(const UnixFace& face, std::span<const std::string> arguments,
                             std::string_view nothingDone) {
    // Stops at the first offending argument, which is converted to CP437 for the message.
    for (const std::string& argument : arguments)
        if (ArgumentHoldsControlCharacter(argument))
            RefuseOption(face, "the argument \"" + Utf8ToCp437(argument) +
                                   "\" holds a control character, which no file name may hold; " +
                                   std::string(nothingDone));
}

void RefuseOption(const UnixFace& face, std::string_view why) {
    throw RunRefused(std::string(face.program) + ": " + std::string(why));
}

}  // namespace host
