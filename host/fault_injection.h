#pragma once
// An injection point in front of every system call the file layer makes, so
// tests can make any one of them fail and watch what the programs do then.
//
// No hook is installed in the programs themselves: Injected() is then a load
// and a compare, and every call goes to the system as it would without it.
// Only the test builds of the programs link a hook (which decides from its own
// plan which call fails).

namespace host::fault {

// The calls of the file layer (host/file.cpp, new_file.cpp, destination.cpp,
// durability.cpp, input_stream.cpp, output.cpp, cleanup.cpp, and the removal
// --rm makes in file_program.cpp), one value per kind of call site, and one
// moment that is no call.
enum class Operation {
    OpenInput,      // open() of a file to read
    StatInput,      // fstat() of an open input (its kind, length, identity)
    StatPath,       // stat() of a named file (its identity, an old target's mode)
    Read,           // read() from an input
    Seek,           // lseek() of an input back to its start
    OpenOutput,     // openat() creating the temporary output file with no name (O_TMPFILE)
    OpenHidden,     // openat() creating it under a hidden name, where it can have none
    Write,          // write() to the temporary output file
    SetAttributes,  // fchmod() and futimens() of the complete output file
    Sync,           // fsync() of the complete output file
    Rename,         // renameat() or renameat2() of the output to or over the target
    Unlink,  // unlinkat() of an abandoned temporary file, of the old file exchanged out, or of a source --rm removes
    OpenDirectory,  // openat() of the target's directory for syncing: its file system, or itself once named
    SyncDirectory,  // fsync() of that directory
    Link,           // linkat() naming the complete unnamed output: hidden, or the target's where none is
    Naming,         // a thread begins to name a temporary file (host::TemporaryNaming): no call, never fails
    SyncFs,         // syncfs() making many complete output files durable at once, before they are named
};
inline constexpr int kOperationCount = 17;
static_assert(static_cast<int>(Operation::SyncFs) + 1 == kOperationCount, "one count per operation");

// The spelling tests use for an operation ("open_input", "write", ...).
const char* NameOf(Operation op);

// Decides one call: 0 lets it go to the system, anything else is the errno it
// fails with instead. `path` names the file for the calls that take a name
// (opens, rename, unlink), nullptr otherwise.
using Hook = int (*)(Operation op, const char* path);

// Installs the hook (nullptr removes it). Not thread-safe: tests install it
// before the program's first file operation.
void SetHook(Hook hook);

// At an injection point: true, with errno set, when the hook fails this call,
// which the caller then treats exactly like a failure of the system call.
bool Injected(Operation op, const char* path = nullptr);

}  // namespace host::fault
