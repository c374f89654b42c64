#include "host/file_arguments.h"

#include "host/failure.h"
#include "host/file.h"

namespace host {

FileArgument FindFileArgument(std::string typed, std::string_view named) {
    FileArgument argument;
    argument.typed = std::move(typed);
    if (argument.IsStandardInput()) return argument;
    argument.looked = std::string(named);
    // A name that ends in a slash names a directory, as everywhere on Unix
    // (and a shell's completion adds that slash to one).
    std::string_view directory = argument.typed;
    while (directory.size() > 1 && directory.back() == '/') directory.remove_suffix(1);
    // "." and ".." (and a path that ends in one) name no entry of their own,
    // and neither does "/": each names a directory itself.
    const std::string_view last = directory.substr(directory.rfind('/') + 1);
    const bool itself = last == "." || last == ".." || (last.empty() && !directory.empty());
    argument.namesADirectory = itself || directory.size() < argument.typed.size();
    if (!argument.namesADirectory) {
        const std::string_view name = named.empty() ? std::string_view(argument.typed) : named;
        argument.file = FindNamedFile(name);
        if (argument.file) {
            argument.size = SizeOfEntry(*argument.file);
            return argument;
        }
    }
    // A directory is looked for by the argument itself, never completed.
    try {
        NativeLocation where =
            itself ? LocateDirectoryItself(directory, argument.typed) : LocateExactly(directory, argument.typed);
        if (where.exists && KindOfEntry(where) == EntryKind::Directory)
            argument.directory = std::move(where);
        else
            argument.notADirectory = where.exists && argument.namesADirectory;
    } catch (const HostError&) {
    }
    return argument;
}

}  // namespace host
