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

// Puts back what InstallCleanupHandlers set that would outlive an exec (the
// ignored SIGXFSZ), for a program this one hands over to; and sets it again
// where the hand-over failed.
void ResetForAnotherProgram();
void TakeBackAfterAnotherProgram();

// Holds the name of a temporary file in the directory open as `directoryFd`,
// so that a signal removes it there (whatever the directory is called by
// then); gives a slot number. The descriptor must stay open until the slot
// is released. Names are the programs' own, shorter than kHeldNameBytes.
inline constexpr unsigned kHeldNameBytes = 32;
int HoldTemporaryFile(int directoryFd, const char* name);
void ReleaseTemporaryFile(int slot);

// Around holding a temporary name and making the file under it (an
// exclusive create, or the link of an unnamed file). A stop signal, taken on
// the owner thread while helpers go on, waits for the namings under way to
// end before it removes the held files, and no naming starts after it: so
// no helper makes a name the removal has already passed. A thread that would
// start one once the process is stopping waits for its end instead.
class TemporaryNaming {
public:
    TemporaryNaming();
    ~TemporaryNaming();
    TemporaryNaming(const TemporaryNaming&) = delete;
    TemporaryNaming& operator=(const TemporaryNaming&) = delete;
};

// Removes every held temporary file now; async-signal-safe, allocates nothing
// (also used when memory has run out).
void RemoveHeldTemporaryFiles();

// One async-signal-safe routine run by the handler before the process ends
// (the side screens and the key prompt put the terminal back with it).
// nullptr clears it. Gives the hook it replaces.
void (*SetSignalRestoreHook(void (*hook)()))();

// Runs the restore hook, if one is set; async-signal-safe.
void RunSignalRestoreHook();

// One async-signal-safe routine run when the process goes on after a stop
// (SIGCONT after Ctrl-Z elsewhere, kill -TSTP, fg): the shell has put the
// terminal back in its own modes meanwhile, so a screen or the key prompt
// sets its modes again. nullptr clears it; gives the hook it replaces.
void (*SetSignalResumeHook(void (*hook)()))();

}  // namespace host
