/*
 * Splits names at their last separator and derives from the parts the container's name and the
 * name a file is restored under.
 */
#include "encoder/names.h"

#include "host/dos_name.h"
#include "host/text.h"

namespace vlz {

std::string ContainerNameFor(std::string_view inputName) {
    const host::SplitName split = host::SplitAtLastSeparator(inputName);
    // "A.B.TXT" gives "A"; without a dot, npos keeps the whole final part.
    const std::string_view stem = split.final.substr(0, split.final.find('.'));
    return std::string(split.directory) + std::string(stem) + ".vlz";
}

std::string StripDirectory(std::string_view name) { return std::string(host::SplitAtLastSeparator(name).final); }

std::string RestoredNameOf(const std::array<char, kStoredNameSize>& field) {
    return host::LowerCase(RestoredFinalPart(std::string_view(field.data(), field.size())));
}

}  // namespace vlz
