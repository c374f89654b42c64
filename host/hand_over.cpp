#include "host/hand_over.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "host/cleanup.h"
#include "host/start_up.h"

namespace host {
namespace {

// This program's own file, as the kernel ran it (not argv[0], which a caller
// chooses freely).
std::string OwnFile() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t got = readlink("/proc/self/exe", path.data(), path.size());
        if (got < 0) return {};
        if (static_cast<std::size_t>(got) < path.size()) {
            path.resize(static_cast<std::size_t>(got));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

HandOverFailure HandOver(std::string_view prefix, int argc, char** argv) {
    const std::string own = OwnFile();
    const std::size_t slash = own.rfind('/');
    if (own.empty() || slash == std::string::npos) return {std::string(prefix) + "<this program>", ENOENT};
    const std::string name = std::string(prefix) + own.substr(slash + 1);
    HandOverFailure failure{own.substr(0, slash + 1) + name, 0};
    std::vector<char*> arguments(argv, argv + argc);
    arguments.at(0) = const_cast<char*>(name.c_str());
    arguments.push_back(nullptr);
    ResetForAnotherProgram();
    CloseWhatWasClosed();
    execv(failure.program.c_str(), arguments.data());
    failure.error = errno;
    ReopenWhatWasClosed();
    TakeBackAfterAnotherProgram();
    return failure;
}

}  // namespace host
