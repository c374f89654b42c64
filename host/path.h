#pragma once
// Where a name lands on this case-sensitive, long-name file system.
//
// A name means the directory entry spelled the same, letter case aside: every
// directory part is looked up so and need only exist, and so is the final
// part, which may be as long and hold as many dots as the file system allows.
// Where several entries differ only in letter case, the spelling the user
// typed wins, then the all-lower-case spelling, then the first in byte order.
// A name with a drive prefix names nothing here.

#include <memory>
#include <string>
#include <string_view>

#include "host/directory.h"

namespace host {

struct NativeLocation {
    std::string directory;                          // UTF-8 path of that directory as walked, for messages
    std::shared_ptr<const DirectoryHandle> handle;  // the directory itself, opened once: every step goes through it
    std::string entry;                              // UTF-8 entry name: the existing match, or the spelling to create
    bool exists = false;                            // an entry matching the name is there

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

// Resolves a CP437 name. `typed` is the same name in the letter case the user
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

// The entry that the final part `final` means in the directory `beside`
// stands in, by the same rules, without finding that directory again.
// Throws BadFileName for an unusable final part.
NativeLocation LocateBeside(const NativeLocation& beside, std::string_view final, std::string_view typed = {});

}  // namespace host
