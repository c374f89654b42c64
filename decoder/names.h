#pragma once
// The names the decoder derives from its argument and the stored name.

#include <string>
#include <string_view>

namespace unvlz {

// Appends ".vlz" when the final part of the argument holds no dot.
std::string CompleteContainerName(std::string_view argument);

// The container name up to and including its last backslash, slash or colon;
// empty when it has none.
std::string DirectoryPrefix(std::string_view containerName);

// The stored name without trailing blanks and without everything up to and
// including its last backslash, slash or colon: a stored name can never place
// the restored file outside the container's directory.
std::string FinalComponent(std::string_view storedName);

}  // namespace unvlz
