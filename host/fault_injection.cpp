/*
 * Keeps one hook for the whole process and lets it decide, at each call of Injected, whether the
 * operation about to run fails; with no hook installed, nothing does.
 */
#include "host/fault_injection.h"

#include <cerrno>

namespace host::fault {
namespace {

Hook g_hook = nullptr;

}  // namespace

const char* NameOf(Operation op) {
    switch (op) {
        case Operation::OpenInput: return "open_input";
        case Operation::StatInput: return "stat_input";
        case Operation::StatPath: return "stat_path";
        case Operation::Read: return "read";
        case Operation::Seek: return "seek";
        case Operation::OpenOutput: return "open_output";
        case Operation::OpenHidden: return "open_hidden";
        case Operation::Write: return "write";
        case Operation::SetAttributes: return "set_attributes";
        case Operation::Sync: return "fsync";
        case Operation::Rename: return "rename";
        case Operation::Unlink: return "unlink";
        case Operation::OpenDirectory: return "open_directory";
        case Operation::SyncDirectory: return "fsync_directory";
        case Operation::Link: return "link";
        case Operation::Naming: return "naming";
        case Operation::SyncFs: return "syncfs";
    }
    // Each enumerator has its case above, so only a value outside the enumeration gets here.
    return "unknown";
}

void SetHook(Hook hook) { g_hook = hook; }

bool Injected(Operation op, const char* path) {
    if (g_hook == nullptr) return false;
    const int err = g_hook(op, path);
    if (err == 0) return false;
    // The caller reads errno as after a real failure: for Read, EINTR makes FillFrom try again,
    // while EIO ends in a HostError of kind IoFault.
    errno = err;
    return true;
}

}  // namespace host::fault
