#pragma once
// The names the encoder derives from its input name.

#include <string>
#include <string_view>

namespace vlz {

// The input name up to the leftmost dot of its final part, plus ".vlz"; the
// directory part is kept whole, so the container lands beside the input.
std::string ContainerNameFor(std::string_view inputName);

// The part of a name after its last backslash or slash.
std::string StripDirectory(std::string_view name);

}  // namespace vlz
