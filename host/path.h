#pragma once
// Where a PC-style name lands on this case-sensitive, long-name file system.
//
// Every directory part is looked up ignoring letter case and need only exist;
// the final part follows the 8.3 rules and matches an entry whose own 8.3
// reading is the same file name. Where several entries match, the one spelled
// exactly as given wins, then the all-lower-case spelling, then the first in
// byte order. A name with a drive prefix names nothing here.

#include <string>
#include <string_view>

namespace host {

struct NativeLocation {
    std::string directory;  // UTF-8 path of the directory the entry is (or goes) in
    std::string entry;      // UTF-8 entry name: the existing match, or the spelling to create
    bool exists = false;    // an entry matching the name is there

    std::string Path() const;
};

// Resolves a CP437 name. Throws PathNotFound for a missing directory part or a
// drive prefix, BadFileName when the final part breaks the 8.3 rules. A final
// part that matches nothing gives exists = false and the lower-case 8.3
// spelling as `entry`.
NativeLocation Locate(std::string_view name);

// Like Locate, and throws FileNotFound when nothing matches.
NativeLocation LocateExisting(std::string_view name);

}  // namespace host
