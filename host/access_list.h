#pragma once
// The access control list of a file, beyond its mode bits: the users and
// groups it names. A new file made from a file with such a list gets it
// too, so the users it lets in are the same, no fewer and no more.

namespace host {

// Copies the access list of the file open as `from` onto the file open as
// `to`. True when that is done, or when `from` has none beyond its mode
// bits; false when it has one the other file cannot be given (a file system
// that keeps no lists), so the caller keeps the new file to its owner.
bool CopyAccessList(int from, int to);

}  // namespace host
