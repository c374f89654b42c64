#pragma once
// What must be undone when the program is stopped by a signal: temporary files
// that would otherwise be left behind, and (for the side screens) the terminal.
// Everything here is async-signal-safe where the handler touches it.

namespace host {

// Catches SIGINT, SIGTERM, SIGHUP and SIGPIPE: removes every held temporary
// file, runs the restore hook, then ends the process by the same signal.
// Ignores SIGXFSZ, so a file-size limit is a failed write like a full disk.
void InstallCleanupHandlers();

// Holds a temporary file's path so a signal removes it; gives a slot number.
int HoldTemporaryFile(const char* path);
void ReleaseTemporaryFile(int slot);

// One async-signal-safe routine run by the handler before the process ends
// (the side screens put the terminal back with it). nullptr clears it.
void SetSignalRestoreHook(void (*hook)());

}  // namespace host
