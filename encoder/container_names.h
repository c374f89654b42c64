#pragma once
// The names the encoder derives from its input name.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "encoder/container.h"

namespace host {
class Occupant;
}

namespace vlz {

// The input name up to the leftmost dot of its final part, plus ".vlz"; the
// directory part is kept whole, so the container lands beside the input.
std::string ContainerNameFor(std::string_view inputName);

// The container's final name part for an input whose final part is `final`
// (as the file system holds it): that part up to its first dot, in lower
// case, plus ".vlz", as a PC names the container; with a suffix (-S), the
// whole part as it is, plus the suffix, so that any set of files in a
// directory gets containers of their own.
std::string ContainerEntryFor(std::string_view final, const std::optional<std::string>& suffix);

// The final part of an argument that names no file, as typed: after its
// last backslash or slash.
std::string FinalPartAsTyped(std::string_view argument);

// The part of a name after its last backslash or slash.
std::string StripDirectory(std::string_view name);

// The name a decoder restores from a stored name field alone, as the file
// system gets it: the format's restored final part, in lower case. When the
// input's final part was longer than the field, this is the shorter name it
// comes back under.
std::string RestoredNameOf(const std::array<char, kStoredNameSize>& field);

// Whether the field alone gives `exactName` back: a reader that knows no
// trailer restores exactly that name. Where it does not, the container
// carries the name in its trailer.
bool FieldGivesBack(const std::array<char, kStoredNameSize>& field, std::string_view exactName);

// What a file under a container's name holds: whether it is a container at
// all, and the exact name of the file it keeps (from its trailer, else from
// its field).
struct HeldName {
    bool container = false;
    std::string name;
};
HeldName NameHeldBy(const host::Occupant& there);

}  // namespace vlz
