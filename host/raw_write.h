#pragma once
// Writing with write() alone, for what must still be said where nothing
// else may be called: in a signal handler, and once memory is gone.

#include <string_view>

namespace host {

// Writes all of `bytes` to `fd`, again after an interruption, and after a
// short wait where a non-blocking descriptor is full; gives up on any other
// error, since there is no one left to tell. Async-signal-safe.
void WriteRaw(int fd, std::string_view bytes);

}  // namespace host
