#pragma once
// The access control list of a file, beyond its mode bits: the users and
// groups it names. A new file made from a file with such a list gets it
// too, so the users it lets in are the same, no fewer and no more.

namespace host {

// What copying gave: `from` had no list beyond its mode bits (nothing to
// copy, and `to` has none now either: not even one its directory's default
// list gave it), its list is on `to` now (which set `to`'s mode bits from
// it), or it had one `to` cannot be given (a file system that keeps no
// lists) or `to` kept one it was given, so the caller keeps the new file to
// its owner.
enum class AccessListCopy { None, Copied, Failed };

// Copies the access list of the file open as `from` onto the file open as
// `to`.
AccessListCopy CopyAccessList(int from, int to);

}  // namespace host
