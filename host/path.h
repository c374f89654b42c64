#pragma once
// Where a name lands on this case-sensitive, long-name file system.
//
// Two readings. A name exactly as the file system spells it (LocateExactly,
// ExactlyBeside): "/" alone separates, and every part is taken byte for
// byte, letter case included. Every new file is made so, and an argument
// that names a file this way is that file, whatever it holds.
//
// A name as a PC read it (Locate), for an argument that names
// nothing exactly: it means the directory entry spelled the same, letter case aside: every
// directory part is looked up so and need only exist, and so is the final
// part, which may be as long and hold as many dots as the file system allows.
// Where several entries differ only in letter case, the spelling the user
// typed wins, then the all-lower-case spelling, then the first in byte order.
// A name with a drive prefix names nothing here.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/directory.h"

namespace host {

// What one look at an entry found, not through a link: a lookup keeps it,
// so that the steps after it (is it a file, how large, may it be opened)
// need not ask the system again. It is as old as the lookup: whatever opens
// the entry still checks that it opened the file looked at. Small, since a
// run of 100,000 files keeps one per file in a few places: the device is its
// directory's (host/directory.h), a file mounted on its own aside.
struct EntryLook {
    std::uint64_t size = 0;
    ino_t inode = 0;
    std::uint32_t mode = 0;  // st_mode: the kind and the permission bits; 0 where nothing was looked at
    uid_t owner = 0;
    bool Known() const { return mode != 0; }
};

EntryLook EntryLookFrom(const struct stat& st);

struct NativeLocation {
    std::string directory;                          // UTF-8 path of that directory as walked, for messages
    std::shared_ptr<const DirectoryHandle> handle;  // the directory itself, opened once: every step goes through it
    std::string entry;                              // UTF-8 entry name: the existing match, or the spelling to create
    bool exists = false;                            // an entry matching the name is there
    EntryLook look;                                 // what the lookup saw there, where it looked

    // The path as text, for messages and the tests' fault plans only: the
    // programs reach the entry through `handle`, never by this path.
    std::string Path() const;
};

// True when a final name part can name a file: not empty, not "." or "..",
// and no control character (a byte below 0x20, which is also what a
// character without a CP437 form has become).
bool IsUsableFinalPart(std::string_view final);

// True when the text holds a byte below 0x20.
bool HoldsControlCharacter(std::string_view text);

// True when `part` can be a final name part here, taken exactly: not
// empty, not "." or "..", holding neither "/" nor a NUL byte, and no longer
// than a Linux file system takes (NAME_MAX, 255 bytes).
bool IsNativeFinalPart(std::string_view part);

// The entry a path (UTF-8, or any bytes, as the file system takes them)
// names exactly. The directory parts are opened as they are spelled, links
// followed, each from the one before; the final part need not exist. Throws
// PathNotFound for a directory part that is not there, BadFileName for an
// unusable final part. `shownName` goes into failure reports.
NativeLocation LocateExactly(std::string_view path, std::string_view shownName);

// The directory a whole path names, also where it ends in "." or ".." or
// is "/": the path is opened as LocateExactly opens directory parts, and
// the location is that directory's own entry ".". Throws PathNotFound where
// a part is not there or no directory.
NativeLocation LocateDirectoryItself(std::string_view path, std::string_view shownName);

// The entry `final`, exactly as spelled, in the directory `beside` stands
// in. Throws BadFileName for an unusable final part.
NativeLocation ExactlyBeside(const NativeLocation& beside, std::string_view final);

// The directory part of an argument (as typed) that was found as the entry
// `entry`: the argument up to that part where it names the entry exactly;
// else, read as a PC reads it, up to its last backslash or slash.
std::string TypedDirectoryPart(std::string_view typed, std::string_view entry);

// The entry a PC name part (CP437) is created under here: lower case,
// UTF-8. A stored name without a trailer comes back under this name.
std::string NativeNameFromDos(std::string_view cp437Final);

// Resolves a CP437 name as a PC read it. `typed` is the same name in the letter case the user
// typed it (the command tail is upper case), which wins a tie; empty, or not
// the same name, means `name` itself. Throws PathNotFound for a missing
// directory part or a drive prefix, BadFileName for an unusable final part.
// A final part that matches nothing gives exists = false and its lower-case
// spelling as `entry`, for creating.
NativeLocation Locate(std::string_view name, std::string_view typed = {});

// Like Locate, and throws FileNotFound when nothing matches.
NativeLocation LocateExisting(std::string_view name, std::string_view typed = {});

// Tells the lookups that `entry` of `directory` now exists, made by this
// process: a later lookup of the same name in another letter case finds it.
void NoteNewEntry(const DirectoryHandle& directory, const std::string& entry);

}  // namespace host
