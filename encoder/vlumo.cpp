// vlumo: compresses files into .vlz containers beside them.
//
// The command line decides the road: an argument that names a file is that
// file; one that names no file keeps the meaning it had at a PC's prompt
// (the about screen, the listing, the help box); no argument with standard
// input on a pipe is a filter. Each file is one run of the encoding steps
// (encoder/encode_run.h); many files are run side by side.

#include <unistd.h>

#include <string>
#include <vector>

#include "decoder/decoder_program.h"
#include "encoder/about_screen.h"
#include "encoder/encode_run.h"
#include "encoder/help_box.h"
#include "encoder/usage.h"
#include "host/command_line.h"
#include "host/file_arguments.h"
#include "host/file_runs.h"
#include "host/host.h"
#include "host/thread_setting.h"
#include "host/unix_face.h"

namespace {

// What the options ask of the container's name trailer.
vlz::TrailerChoice TrailerAsked(const host::CommandLine& line) {
    if (line.Has(host::kOptionNoName)) return vlz::TrailerChoice::Never;
    if (line.Has(host::kOptionCheck)) return vlz::TrailerChoice::Always;
    return vlz::TrailerChoice::WhereNeeded;
}

// The files of the command line, each its own run.
int EncodeFiles(const host::CommandLine& line, const std::vector<host::FileArgument>& files) {
    const bool toStandardOutput = line.Has(host::kOptionStdout) || (line.output && *line.output == "-");
    if (line.output && files.size() > 1)
        host::RefuseOption(vlz::kUnixFace, "-o names one container, but " + std::to_string(files.size()) +
                                               " files were given; nothing encoded");
    if (line.Has(host::kOptionNoName) && line.Has(host::kOptionCheck))
        host::RefuseOption(vlz::kUnixFace,
                           "-n leaves the name trailer out and -C asks for it on every container; "
                           "give one of them");
    if (line.suffix && (line.suffix->empty() || line.suffix->find('/') != std::string::npos))
        host::RefuseOption(vlz::kUnixFace, "-S needs a suffix without a /, such as -S .vlz");
    if (toStandardOutput) host::TakeStandardOutputForData(vlz::kUnixFace, "the container");
    const auto request = [&](std::size_t i, unsigned helpers) {
        vlz::EncodeRequest r;
        r.argument = files[i].IsStandardInput() ? std::string() : files[i].typed;
        r.input = files[i].file;
        r.toStandardOutput = toStandardOutput || (r.argument.empty() && !line.output);
        if (!toStandardOutput) r.output = line.output;
        r.force = line.Has(host::kOptionForce);
        r.storedName = line.name.value_or("");
        r.trailer = TrailerAsked(line);
        r.suffix = line.suffix;
        r.helpers = helpers;
        return r;
    };
    if (request(0, 0).toStandardOutput && !toStandardOutput)
        host::TakeStandardOutputForData(vlz::kUnixFace, "the container");
    return host::RunFiles(
        files.size(), {line.Has(host::kOptionQuiet), !toStandardOutput},
        [&](std::size_t i) { return files[i].size >= host::kThreadedFrom; },
        [&](std::size_t i, host::RunLines& lines, unsigned helpers) {
            return vlz::EncodeFile(request(i, helpers), lines);
        });
}

std::vector<host::FileArgument> FindFiles(const std::vector<std::string>& arguments) {
    std::vector<host::FileArgument> files;
    files.reserve(arguments.size());
    for (const std::string& a : arguments) files.push_back(host::FindFileArgument(a));
    return files;
}

int Run(const host::CommandLine& line) {
    if (line.Has(host::kOptionDecompress)) return unvlz::RunDecoder(line, vlz::kUnixFace);
    if (const auto answered = host::AnswerInformationOptions(line.flags, vlz::kUnixFace)) return *answered;
    if (line.Has(host::kOptionTest))
        host::RefuseOption(vlz::kUnixFace, "-t tests a container: give -d with it (vlumo -dt FILE)");
    host::ThreadCount();  // a bad VLUMO_THREADS ends the run before anything else
    const std::vector<std::string>& arguments = line.arguments;

    if (arguments.empty()) {
        // A filter on a pipe, the help box at a prompt.
        if (isatty(STDIN_FILENO) == 0) return EncodeFiles(line, {host::FindFileArgument("-")});
        return host::ShowHelpBox(vlz::kHelpBox, 0);
    }
    // Several arguments are always files; so is one that names a file.
    const std::vector<host::FileArgument> files = FindFiles(arguments);
    host::RefuseControlCharacters(vlz::kUnixFace, files, "nothing encoded");
    if (files.size() > 1 || files[0].IsStandardInput() || files[0].file) return EncodeFiles(line, files);

    // An argument that names no file means what it meant at a PC's prompt;
    // a screen is no data for a pipe or a file.
    const std::string tail = host::CommandTailOf(arguments[0]);
    const bool screen =
        tail.find_first_of("+`?") != std::string::npos || tail.empty() || tail.size() > host::kCommandTailLimit;
    if (screen && (line.Has(host::kOptionStdout) || line.output))
        host::RefuseOption(vlz::kUnixFace,
                           std::string(line.output ? "-o" : "-c") + " needs the name of a file to encode");
    if (tail.find('+') != std::string::npos) return vlz::ShowAboutScreen();
    if (tail.find('`') != std::string::npos) {
        host::Step step("ListContainers");
        host::ListDirectory("*.vlz");
        return 0;
    }
    if (tail.find('?') != std::string::npos || tail.empty() || tail.size() > host::kCommandTailLimit)
        return host::ShowHelpBox(vlz::kHelpBox, tail.size());
    return EncodeFiles(line, files);
}

}  // namespace

int main(int argc, char** argv) {
    return host::RunProgram("vlumo", [&] {
        // Inside the program's run: even reading the command line can run
        // out of memory, and that is reported like any failure.
        const host::CommandLine line = host::ParseCommandLine("vlumo", argc, argv, vlz::kCommandLineOptions);
        if (!line.error.empty()) throw host::RunRefused(line.error);
        return Run(line);
    });
}
