#pragma once
// What a program sets up before anything else: its standard descriptors,
// the memory held back for a failure's report, and how freed memory is
// kept.

namespace host {

// Opens /dev/null on standard input, output or error where the caller closed
// them, so that no file the program opens takes their number and a message
// meant for a closed stream never lands in a file. Ends the process (status
// 1) where even that cannot be done.
void KeepStandardDescriptorsOpen();

// Whether standard input, output or error (0, 1, 2) was closed when the
// program started; it reads from or writes to /dev/null now, so data meant
// for it would be lost without a word.
bool ClosedAtStart(int fd);

// Closes again the standard descriptors that were closed at the start, for a
// program this one hands over to; and opens them on /dev/null again.
void CloseWhatWasClosed();
void ReopenWhatWasClosed();

// Memory held back, so that running out of memory can fail the one file
// whose run asked for it: given back when memory runs out, it leaves room
// to raise the failure, report it and go on; held back again after that
// file's run.
void HoldMemoryReserve();
// Gives the reserve back; false where it was given back already.
bool ReleaseMemoryReserve();

// Keeps freed memory with the process (see start_up.cpp for why).
void KeepFreedMemory();

// Raises the limit of open files to as many as the system lets this process
// have (its soft limit to its hard one): for a run that holds many
// directories open at once.
void AllowAllOpenFiles();

}  // namespace host
