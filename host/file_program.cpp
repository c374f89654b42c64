#include "host/file_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "host/console.h"
#include "host/destination.h"
#include "host/directory.h"
#include "host/failure.h"
#include "host/fault_injection.h"
#include "host/file.h"
#include "host/program.h"
#include "host/shown_name.h"
#include "host/start_up.h"
#include "host/thread_setting.h"

namespace host {
namespace {

// The names of a directory's entries, sorted; nothing, with errno set, when
// it cannot be read.
std::optional<std::vector<std::string>> EntryNames(const DirectoryHandle& directory) {
    auto names = ReadEntryNames(directory.OpenForReading());
    if (names) std::sort(names->begin(), names->end());
    return names;
}

// A part of a tree that cannot be looked into: said in one line, and the
// run fails, as a file that fails does. One gone meanwhile is no matter.
void MissPart(const std::string& path, bool& missed) {
    if (errno == ENOENT) return;
    PrintErrorLine(std::string(ProgramName()) + ": " + ShownName(path) + ": " + Reason(KindOfSystemError(errno)));
    missed = true;
}

// The files below the directory open as `handle`, which the user names
// `typed` (as a path to show).
void AddTree(const std::shared_ptr<const DirectoryHandle>& handle, const std::string& typed,
             const std::function<bool(std::string_view)>& takes, std::vector<FileArgument>& files, bool& missed) {
    const auto names = EntryNames(*handle);
    if (!names) return MissPart(typed, missed);
    for (const std::string& name : *names) {
        const std::string path = typed.empty() || typed.back() == '/' ? typed + name : typed + "/" + name;
        struct stat st {};
        if (fstatat(handle->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            MissPart(path, missed);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // Opened from the directory above and never through a link: a
            // link put there meanwhile leads nowhere.
            const int fd = openat(handle->fd(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                MissPart(path, missed);
                continue;
            }
            AddTree(DirectoryHandle::Adopt(fd), path, takes, files, missed);
            continue;
        }
        if (!S_ISREG(st.st_mode) || !takes(name)) continue;
        FileArgument file;
        file.typed = path;
        NativeLocation where;
        where.directory = typed;
        where.handle = handle;
        where.entry = name;
        where.exists = true;
        where.look = EntryLookFrom(st);
        file.file = std::move(where);
        file.size = static_cast<std::uint64_t>(st.st_size);
        files.push_back(std::move(file));
    }
}

// A file whose result is in place: removed (--rm) where it is still the file
// the run read, and never otherwise. What keeps it is said in one line, and
// fails the run: the user asked for it to go. One gone already is no matter.
bool RemoveConsumed(const RunOutcome& outcome, const std::string& typed) {
    if (!outcome.consumed) return true;
    const NativeLocation& where = *outcome.consumed;
    const std::string said = std::string(ProgramName()) + ": " + ShownName(typed);
    if (!outcome.unused.empty()) {
        PrintErrorLine(outcome.unused);
        return false;
    }
    struct stat st {};
    const int dir = where.handle->fd();
    // A link -f followed was read as the file it names: the link goes, and
    // that file stays, where the link still names the file read (a link
    // that names nothing now does not).
    const int looked = fstatat(dir, where.entry.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    const bool link = looked == 0 && S_ISLNK(st.st_mode);
    if (link && fstatat(dir, where.entry.c_str(), &st, 0) != 0) st = {};
    if (looked != 0) {
        if (errno == ENOENT) return true;
    } else if (st.st_dev != outcome.identity.device || st.st_ino != outcome.identity.inode) {
        PrintErrorLine(said + ": is another file since it was read; kept");
        return false;
    } else if ((fault::Injected(fault::Operation::Unlink, where.Path().c_str())
                    ? -1
                    : unlinkat(where.handle->fd(), where.entry.c_str(), 0)) == 0 ||
               errno == ENOENT) {
        return true;
    }
    PrintErrorLine(said + ": not removed: " + Reason(KindOfSystemError(errno)));
    return false;
}

}  // namespace

bool GivesAnyOption(const CommandLine& line) {
    return line.flags != 0 || line.output || line.name || line.suffix || line.threads;
}

std::vector<FileArgument> FilesOfTree(const FileArgument& top, const std::function<bool(std::string_view)>& takes,
                                      bool& missed) {
    std::vector<FileArgument> files;
    if (!top.directory) return files;
    AddTree(DirectoryHandle::Open(top.directory->handle->fd(), top.directory->entry, ShownName(top.typed)), top.typed,
            takes, files, missed);
    return files;
}

int RunFileProgram(const CommandLine& line, const FileProgram& program) {
    const UnixFace& face = program.face;
    if (const auto answered = AnswerInformationOptions(line.flags, face)) return *answered;
    if (line.threads) SetThreadCount(*line.threads);
    // A tree holds the directory of every file found in it open until that
    // file's run (each directory is opened once, and every step is taken
    // from it), so a tree of more directories than the soft limit of open
    // files (often 1,024) failed most of its files. The limit goes up to the
    // hard one first; a tree of more directories still fails those files,
    // each said in one line.
    if (line.Has(kOptionRecursive)) AllowAllOpenFiles();
    ThreadCount();  // a bad VLUMO_THREADS ends the run before anything else

    const bool testing = line.Has(kOptionTest) || line.Has(kOptionList);
    const bool toStandardOutput = line.Has(kOptionStdout) || (line.output && *line.output == "-");
    if (line.Has(kOptionStdout) && line.output && *line.output != "-")
        RefuseOption(face, "-c and -o name two places for one output; give one of them");
    if (testing && (toStandardOutput || line.output))
        RefuseOption(face, std::string(line.Has(kOptionList) ? "-l" : "-t") +
                               " writes nothing, so -c and -o have no use with it");
    if (line.Has(kOptionRemove) && (toStandardOutput || testing))
        RefuseOption(face, "--rm removes a file once its result is in place, and with -c, -t or -l there is none");
    if (line.suffix && (line.suffix->empty() || line.suffix->find('/') != std::string::npos))
        RefuseOption(face, "-S needs a suffix without a /, such as -S .vlz");
    if (program.refuseOptions) program.refuseOptions(line, line.arguments.size());

    std::vector<FileArgument> files;
    bool missed = false;  // a part of a tree (-r) that could not be looked into
    if (line.arguments.empty()) {
        // No name at all: at a prompt, the help box; with options, or on a
        // pipe, a filter.
        if (isatty(STDIN_FILENO) != 0 && !GivesAnyOption(line)) return program.helpBox();
        files.push_back(FindFileArgument("-"));
    }
    for (const std::string& a : line.arguments) {
        FileArgument file = FindFileArgument(a, program.lookedUpAs(a));
        if (file.directory && line.Has(kOptionRecursive)) {
            std::vector<FileArgument> tree = FilesOfTree(file, program.takesFromTree, missed);
            files.insert(files.end(), std::make_move_iterator(tree.begin()), std::make_move_iterator(tree.end()));
            continue;
        }
        files.push_back(std::move(file));
    }
    RefuseControlCharacters(face, files, program.nothingDone);
    if (line.output && files.size() > 1)
        RefuseOption(face, "-o names one output, but " + std::to_string(files.size()) + " files were given; " +
                               std::string(program.nothingDone));

    // One argument that names no file keeps the meaning it had at a PC's
    // prompt: a screen. Only the bare requests are no failure; a name that
    // merely holds such a character names no file, and says so. (With -r a
    // directory stands for its files, which may be none at all.)
    const bool lone = line.arguments.size() == 1 && files.size() == 1;
    if (lone && !files[0].file && !files[0].IsStandardInput() && !(files[0].directory && line.Has(kOptionRecursive))) {
        const std::string& a = files[0].typed;
        if (program.bare(a)) {
            if (toStandardOutput || line.output || testing)
                RefuseOption(face, std::string(testing       ? (line.Has(kOptionList) ? "-l" : "-t")
                                               : line.output ? "-o"
                                                             : "-c") +
                                       " needs the name of a file");
            return *program.screen(a);
        }
        if (!GivesAnyOption(line) && program.screen(a)) {
            // An empty name shown as the shell would take it, not as nothing.
            PrintErrorLine(std::string(ProgramName()) + ": " + (a.empty() ? "''" : ShownName(a)) + ": no such file");
            return 1;
        }
    }

    // Standard output carries data where -c asks, and wherever standard input
    // is read without -o: then every line goes to standard error.
    bool fromStandardInput = false;
    for (const FileArgument& f : files) fromStandardInput |= f.IsStandardInput();
    const bool usesStandardOutput = !testing && (toStandardOutput || (fromStandardInput && !line.output));
    if (fromStandardInput)
        TakeStandardInputForData(face, program.writesCompressedData ? "the input" : "compressed data");
    if (usesStandardOutput)
        TakeStandardOutputForData(face, program.writesCompressedData ? "compressed data" : "the restored file",
                                  program.writesCompressedData, line.Has(kOptionForce));

    // The PC's face: one file named, no option at all. Its fatal report
    // waits for a key only where a person is there to press it.
    const bool dos = lone && !GivesAnyOption(line) && !files[0].IsStandardInput();
    UseDosFace(dos && isatty(STDIN_FILENO) != 0 && isatty(STDERR_FILENO) != 0);
    FileRunOptions options;
    // -v asks for each file's line; one whose data goes to standard output
    // has none (on standard error, where the lines go then).
    options.lines.progress = dos || line.Has(kOptionList) || (line.Has(kOptionVerbose) && !toStandardOutput);
    options.lines.notes = !line.Has(kOptionQuiet);
    options.sideBySide = !usesStandardOutput;

    RunSettings settings;
    settings.force = line.Has(kOptionForce);
    settings.testing = testing;
    std::vector<RunOutcome> outcomes(files.size());
    if (program.beforeRuns) program.beforeRuns();
    int status = missed ? 1 : 0;
    status |= RunFiles(
        files.size(), options, [&](std::size_t i) { return files[i].size >= kThreadedFrom; },
        [&](std::size_t i, RunLines& lines, unsigned helpers) -> FileFinish {
            // Without -r a directory is skipped with one line, as gzip does.
            const std::string said = std::string(ProgramName()) + ": " + ShownName(files[i].typed);
            if (!files[i].file && files[i].directory) {
                lines.PrintErrorLine(said + ": is a directory" +
                                     (line.Has(kOptionRecursive) ? "" : " (-r takes its files)"));
                return Finished(1);
            }
            if (!files[i].file && files[i].namesADirectory) {
                lines.PrintErrorLine(said + (files[i].notADirectory ? ": not a directory" : ": no such file"));
                return Finished(1);
            }
            RunSettings s = settings;
            s.toStandardOutput = !testing && (toStandardOutput || (files[i].IsStandardInput() && !line.output));
            if (!s.toStandardOutput && !testing) s.output = line.output;
            if (s.toStandardOutput) lines.LeaveOutProgress();
            return program.run(files[i], s, lines, helpers, outcomes[i]);
        });
    if (program.afterRuns && options.lines.progress) {
        RunLines lines(options.lines);
        program.afterRuns(lines,
                          std::any_of(outcomes.begin(), outcomes.end(), [](const RunOutcome& o) { return o.done; }));
        lines.PlayBack();
    }
    // Only once every new file and its name are durable (RunFiles synced
    // their directories) does a source go.
    if (line.Has(kOptionRemove))
        for (const RunOutcome& outcome : outcomes)
            if (outcome.done && !RemoveConsumed(outcome, files[&outcome - outcomes.data()].typed)) status = 1;
    return status;
}

}  // namespace host
