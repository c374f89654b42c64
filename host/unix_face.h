#pragma once
// What a Unix user expects of a command beside its own behaviour: --help and
// --version answered on standard output, an unknown option refused rather
// than taken for a file, and data to a pipe kept apart from the messages.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/file_arguments.h"
#include "host/options.h"

namespace host {

struct UnixFace {
    std::string_view program;  // "vlumo"
    std::string_view usage;    // the --help text, ASCII, lines ended by LF
    std::string_view version;  // the --version text, likewise
};

// Answers before anything else runs: with `options` (the flags of the
// command line, which refused unknown options already) holding --help or
// --version, prints its text and gives status 0. Nothing when the run goes
// on.
std::optional<int> AnswerInformationOptions(std::uint32_t options, const UnixFace& face);

// For data on standard output: refuses standard output that was closed
// (the data would be lost), and a terminal for compressed data unless
// forced (decoded data may go to one, as zcat's does); then sends the
// console's lines to standard error. `data` says what would go there.
void TakeStandardOutputForData(const UnixFace& face, std::string_view data, bool compressed, bool force);

// For data from standard input: refuses standard input that was closed, and
// a terminal (no one types a container, and a file's bytes typed by hand
// are better given as a file).
void TakeStandardInputForData(const UnixFace& face, std::string_view data);

// Refuses, before anything is read or written, an argument that names no
// file and holds a control character: a file of such a name is that file,
// but a stray CR or escape byte must not make another name of one, nor
// choose a screen. `nothingDone` ends the line ("nothing encoded").
void RefuseControlCharacters(const UnixFace& face, std::span<const FileArgument> arguments,
                             std::string_view nothingDone);

// Refuses an option that the argument's road has no use for.
[[noreturn]] void RefuseOption(const UnixFace& face, std::string_view why);

}  // namespace host
