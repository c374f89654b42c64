#pragma once
// The names the decoder derives from its argument and the stored name.

#include <string>
#include <string_view>

namespace unvlz {

// Appends ".vlz" when the final part of the argument holds no dot.
std::string CompleteContainerName(std::string_view argument);

// The container name up to and including its last backslash or slash; empty
// when it has none. A colon is part of a Linux name: no drive prefix exists
// here, so it never ends the directory.
std::string DirectoryPrefix(std::string_view containerName);

// The final part the restored file gets from the stored name (the format's
// rule: no directory part, no drive prefix, other colons kept): a stored
// name can never place the restored file outside the container's directory.
std::string FinalComponent(std::string_view storedName);

// The name a container's file comes back under, by the one rule the restore
// and the listing share: the exact name its trailer holds, where it has one
// (not empty) and `storedOnly` (-n) does not set it aside; else the final
// part of the stored name, as this system spells it. Where that name cannot
// name a file here, the problem says why, and `name` is the name that
// cannot be used: the trailer's, or the stored final part (CP437).
enum class RestoredNameProblem { None, UnusableTrailerName, NoStoredName, UnusableStoredName };
struct RestoredName {
    std::string name;
    RestoredNameProblem problem = RestoredNameProblem::None;
};
RestoredName RestoredNameFor(std::string_view storedField, const std::string* trailerName, bool storedOnly);

}  // namespace unvlz
