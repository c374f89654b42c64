#include "host/file_arguments.h"

#include "host/failure.h"
#include "host/file.h"

namespace host {

FileArgument FindFileArgument(std::string typed, std::string_view named) {
    FileArgument argument;
    argument.typed = std::move(typed);
    if (argument.IsStandardInput()) return argument;
    const std::string_view name = named.empty() ? std::string_view(argument.typed) : named;
    argument.file = FindNamedFile(name);
    if (argument.file) {
        argument.size = SizeOfEntry(*argument.file);
        return argument;
    }
    // A directory is looked for by the argument itself, never completed.
    try {
        NativeLocation where = LocateExactly(argument.typed, argument.typed);
        if (where.exists && KindOfEntry(where) == EntryKind::Directory) argument.directory = std::move(where);
    } catch (const HostError&) {
    }
    return argument;
}

}  // namespace host
