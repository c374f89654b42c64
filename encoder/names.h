#pragma once
// The names the encoder derives from its input name.

#include <array>
#include <string>
#include <string_view>

#include "encoder/container.h"

namespace vlz {

// The input name up to the leftmost dot of its final part, plus ".vlz"; the
// directory part is kept whole, so the container lands beside the input.
std::string ContainerNameFor(std::string_view inputName);

// The part of a name after its last backslash or slash.
std::string StripDirectory(std::string_view name);

// The name a decoder restores from a stored name field, as its progress line
// shows it: the format's restored final part, in lower case. When the input's final part
// was longer than the field, this is the shorter name it comes back under.
std::string RestoredNameOf(const std::array<char, kStoredNameSize>& field);

}  // namespace vlz
