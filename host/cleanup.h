#pragma once
// What must be undone when the program is stopped by a signal: temporary files
// that would otherwise be left behind, and (for the side screens and the key
// prompt) the terminal. Everything here is async-signal-safe where the handler
// touches it.

namespace host {

// Catches every signal whose default action ends the process (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM, SIGXCPU, the real-time signals,
// the fault signals ...): removes every held temporary file, runs the restore
// hook, then ends the process by the same signal, so the parent sees the
// cause. SIGKILL cannot be caught: it is the one signal that may leave a
// temporary file behind (never a partial target). SIGXFSZ is ignored, so a
// file-size limit is a failed write like a full disk.
void InstallCleanupHandlers();

// Holds a temporary file's path so a signal removes it; gives a slot number.
int HoldTemporaryFile(const char* path);
void ReleaseTemporaryFile(int slot);

// Removes every held temporary file now; async-signal-safe, allocates nothing
// (also used when memory has run out).
void RemoveHeldTemporaryFiles();

// One async-signal-safe routine run by the handler before the process ends
// (the side screens and the key prompt put the terminal back with it).
// nullptr clears it. Gives the hook it replaces.
void (*SetSignalRestoreHook(void (*hook)()))();

// Runs the restore hook, if one is set; async-signal-safe.
void RunSignalRestoreHook();

}  // namespace host
