/*
 * Sorts a command line into the help box, the favourites screen or a decoding run, and gives the
 * exit status. RunDecoder checks the options first, then the arguments, because the screens go
 * only with some options. Containers go to DecodeFiles, which settles once for the whole run
 * whether standard output carries data, then builds a separate request for each file as
 * host::RunFiles asks for it.
 */
#include "decoder/decoder_program.h"

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "decoder/decode_run.h"
#include "decoder/favourites.h"
#include "decoder/help_box.h"
#include "decoder/names.h"
#include "host/file_runs.h"
#include "host/host.h"
#include "host/thread_setting.h"

namespace unvlz {
namespace {

// The container an argument names, after the ".vlz" completion.
std::optional<host::NativeLocation> ContainerNamed(const std::string& argument) {
    // The name is converted before it is completed: "photo" is looked up as "photo.vlz",
    // "photo.bin" as it stands. Empty when no such file exists.
    return host::ExistingFileNamed(CompleteContainerName(host::Utf8ToCp437(argument)));
}

// Large enough for the threaded road: the run then gets every thread.
bool IsLarge(const std::string& argument) {
    const auto where = ContainerNamed(argument);
    return where && host::SizeOfEntry(*where) >= host::kThreadedFrom;
}

int DecodeFiles(const host::CommandLine& line, const host::UnixFace& face, const std::vector<std::string>& files) {
    const bool testing = line.Has(host::kOptionTest);
    const bool toStandardOutput = line.Has(host::kOptionStdout) || (line.output && *line.output == "-");
    if (line.output && files.size() > 1)
        host::RefuseOption(face, "-o names one restored file, but " + std::to_string(files.size()) +
                                     " containers were given; nothing restored");
    bool usesStandardOutput = toStandardOutput;
    // Without -o, one "-" among several files is enough to claim standard output for the whole
    // run.
    for (const std::string& f : files) usesStandardOutput |= f == "-" && !line.output;
    if (usesStandardOutput && !testing) host::TakeStandardOutputForData(face, "the restored file");
    const auto request = [&](std::size_t i, unsigned helpers) {
        DecodeRequest r;
        // An empty argument stands for standard input. The choice of standard output below reads
        // it, so it must be set first.
        r.argument = files[i] == "-" ? std::string() : files[i];
        r.onlyTesting = testing;
        r.toStandardOutput = !testing && (toStandardOutput || (r.argument.empty() && !line.output));
        // "-o -" already counts as standard output, so "-" never arrives here as a file name.
        if (!toStandardOutput && !testing) r.output = line.output;
        r.helpers = helpers;
        return r;
    };
    return host::RunFiles(
        files.size(), line.Has(host::kOptionQuiet), !usesStandardOutput,
        [&](std::size_t i) { return IsLarge(files[i]); },
        [&](std::size_t i, host::RunLines& lines, unsigned helpers) { return DecodeFile(request(i, helpers), lines); });
}

}  // namespace

int RunDecoder(const host::CommandLine& line, const host::UnixFace& face) {
    if (const auto answered = host::AnswerInformationOptions(line.flags, face)) return *answered;
    if (line.Has(host::kOptionTest) && (line.Has(host::kOptionStdout) || line.output))
        host::RefuseOption(face, "-t writes nothing, so -c and -o have no use with it");
    if (line.name) host::RefuseOption(face, "--name names what a container stores: it is for encoding");
    host::ThreadCount();  // a bad VLUMO_THREADS ends the run before anything else
    host::RefuseControlCharacters(face, line.arguments, "nothing restored");
    const std::vector<std::string>& arguments = line.arguments;

    if (arguments.empty()) {
        // A filter on a pipe, the help box at a prompt.
        if (isatty(STDIN_FILENO) == 0) return DecodeFiles(line, face, {"-"});
        return host::ShowHelpBox(kHelpBox, 0);
    }
    // An existing container wins over a screen: with "~.vlz" present, "~" decodes that file.
    if (arguments.size() > 1 || arguments[0] == "-" || ContainerNamed(arguments[0]))
        return DecodeFiles(line, face, arguments);

    // An argument that names no container means what it meant at a PC's
    // prompt; a screen is no data for a pipe, and nothing to test.
    const std::string tail = host::CommandTailOf(arguments[0]);
    // Must be true exactly when one of the two screen branches below would be taken; otherwise an
    // option that needs a container would be dropped there without a word.
    const bool screen =
        tail.empty() || tail.size() > host::kCommandTailLimit || tail.find_first_of("?~") != std::string::npos;
    if (screen && (line.Has(host::kOptionStdout) || line.output || line.Has(host::kOptionTest)))
        host::RefuseOption(face, std::string(line.Has(host::kOptionTest) ? "-t"
                                             : line.output               ? "-o"
                                                                         : "-c") +
                                     " needs the name of a container");
    // "?" is tested before "~", so a tail holding both shows the help box.
    if (tail.empty() || tail.size() > host::kCommandTailLimit || tail.find('?') != std::string::npos)
        return host::ShowHelpBox(kHelpBox, tail.size());
    if (tail.find('~') != std::string::npos) return ShowFavourites();
    return DecodeFiles(line, face, arguments);
}

}  // namespace unvlz
