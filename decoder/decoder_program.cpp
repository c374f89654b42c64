#include "decoder/decoder_program.h"

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "decoder/decode_run.h"
#include "decoder/favourites.h"
#include "decoder/help_box.h"
#include "decoder/names.h"
#include "host/file_arguments.h"
#include "host/file_runs.h"
#include "host/host.h"
#include "host/thread_setting.h"

namespace unvlz {
namespace {

// The container an argument names, after the ".vlz" completion.
host::FileArgument FindContainer(const std::string& argument) {
    return host::FindFileArgument(argument, CompleteContainerName(argument));
}

int DecodeFiles(const host::CommandLine& line, const host::UnixFace& face,
                const std::vector<host::FileArgument>& files) {
    const bool testing = line.Has(host::kOptionTest);
    const bool toStandardOutput = line.Has(host::kOptionStdout) || (line.output && *line.output == "-");
    if (line.output && files.size() > 1)
        host::RefuseOption(face, "-o names one restored file, but " + std::to_string(files.size()) +
                                     " containers were given; nothing restored");
    bool usesStandardOutput = toStandardOutput;
    for (const host::FileArgument& f : files) usesStandardOutput |= f.IsStandardInput() && !line.output;
    if (usesStandardOutput && !testing) host::TakeStandardOutputForData(face, "the restored file");
    const auto request = [&](std::size_t i, unsigned helpers) {
        DecodeRequest r;
        r.argument = files[i].IsStandardInput() ? std::string() : files[i].typed;
        r.container = files[i].file;
        r.onlyTesting = testing;
        r.toStandardOutput = !testing && (toStandardOutput || (r.argument.empty() && !line.output));
        if (!toStandardOutput && !testing) r.output = line.output;
        r.force = line.Has(host::kOptionForce);
        r.storedNameOnly = line.Has(host::kOptionNoName);
        r.helpers = helpers;
        return r;
    };
    return host::RunFiles(
        files.size(), {line.Has(host::kOptionQuiet), !usesStandardOutput},
        [&](std::size_t i) { return files[i].size >= host::kThreadedFrom; },
        [&](std::size_t i, host::RunLines& lines, unsigned helpers) { return DecodeFile(request(i, helpers), lines); });
}

}  // namespace

int RunDecoder(const host::CommandLine& line, const host::UnixFace& face) {
    if (const auto answered = host::AnswerInformationOptions(line.flags, face)) return *answered;
    if (line.Has(host::kOptionTest) && (line.Has(host::kOptionStdout) || line.output))
        host::RefuseOption(face, "-t writes nothing, so -c and -o have no use with it");
    if (line.name) host::RefuseOption(face, "--name names what a container stores: it is for encoding");
    host::ThreadCount();  // a bad VLUMO_THREADS ends the run before anything else
    const std::vector<std::string>& arguments = line.arguments;

    if (arguments.empty()) {
        // A filter on a pipe, the help box at a prompt.
        if (isatty(STDIN_FILENO) == 0) return DecodeFiles(line, face, {host::FindFileArgument("-")});
        return host::ShowHelpBox(kHelpBox, 0);
    }
    std::vector<host::FileArgument> files;
    for (const std::string& a : arguments) files.push_back(FindContainer(a));
    host::RefuseControlCharacters(face, files, "nothing restored");
    if (files.size() > 1 || files[0].IsStandardInput() || files[0].file) return DecodeFiles(line, face, files);

    // An argument that names no container means what it meant at a PC's
    // prompt; a screen is no data for a pipe, and nothing to test.
    const std::string tail = host::CommandTailOf(arguments[0]);
    const bool screen =
        tail.empty() || tail.size() > host::kCommandTailLimit || tail.find_first_of("?~") != std::string::npos;
    if (screen && (line.Has(host::kOptionStdout) || line.output || line.Has(host::kOptionTest)))
        host::RefuseOption(face, std::string(line.Has(host::kOptionTest) ? "-t"
                                             : line.output               ? "-o"
                                                                         : "-c") +
                                     " needs the name of a container");
    if (tail.empty() || tail.size() > host::kCommandTailLimit || tail.find('?') != std::string::npos)
        return host::ShowHelpBox(kHelpBox, tail.size());
    if (tail.find('~') != std::string::npos) return ShowFavourites();
    return DecodeFiles(line, face, files);
}

}  // namespace unvlz
