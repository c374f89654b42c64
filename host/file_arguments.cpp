#include "host/file_arguments.h"

#include "host/file.h"

namespace host {

FileArgument FindFileArgument(std::string typed, std::string_view named) {
    FileArgument argument;
    argument.typed = std::move(typed);
    if (argument.IsStandardInput()) return argument;
    argument.file = FindNamedFile(named.empty() ? std::string_view(argument.typed) : named);
    if (argument.file) argument.size = SizeOfEntry(*argument.file);
    return argument;
}

}  // namespace host
