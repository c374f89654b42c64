#pragma once
// "Press any key to continue": the wait after a fatal error's report in the
// PC's form.

namespace host {

// Asks for one key and waits for it, only where a person can press it:
// standard input and error on the terminal, in its foreground. Keys typed
// before the question are thrown away; the terminal gets its modes back on
// every way out, and takes the prompt's modes again after a stop and fg.
void AskForKey();

}  // namespace host
