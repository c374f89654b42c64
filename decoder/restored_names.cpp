/*
 * Works out which file names the decoder reads and writes. A restored name comes either from the
 * trailer or from the stored field, and the first source that applies settles the result, usable
 * or not.
 */
#include "decoder/restored_names.h"

#include "encoder/container.h"
#include "encoder/name_trailer.h"
#include "host/dos_name.h"
#include "host/path.h"
#include "host/text.h"

namespace unvlz {
namespace {

std::size_t AfterLastSeparator(std::string_view name) {
    const auto last = name.find_last_of("\\/");
    // The index just past the separator, so "out/a.vlz" gives 4 and the prefix "out/"; with no
    // separator, 0 makes the prefix empty.
    return last == std::string_view::npos ? 0 : last + 1;
}

}  // namespace

std::string CompleteContainerName(std::string_view argument) {
    const host::SplitName split = host::SplitAtLastSeparator(argument);
    // Only the final part counts: "v1.2/book" still gets the ending.
    if (split.final.find('.') != std::string_view::npos) return std::string(argument);
    return std::string(argument) + ".vlz";
}

std::string DirectoryPrefix(std::string_view containerName) {
    return std::string(containerName.substr(0, AfterLastSeparator(containerName)));
}

std::string FinalComponent(std::string_view storedName) { return vlz::RestoredFinalPart(storedName); }

RestoredName RestoredNameFor(std::string_view storedField, const std::string* trailerName, bool storedOnly) {
    if (trailerName && !storedOnly && !trailerName->empty()) {
        // A name other systems hold may be longer than a file name here.
        if (const auto exact = vlz::TrailerFinalPart(*trailerName); exact && host::IsNativeFinalPart(*exact))
            return {*exact};
        // No fallback to the stored name here: the caller gets the trailer's name with the
        // problem.
        return {*trailerName, RestoredNameProblem::UnusableTrailerName};
    }
    if (host::TrimTrailingBlanks(storedField).empty()) return {"", RestoredNameProblem::NoStoredName};
    const std::string final = FinalComponent(storedField);
    // Tested before conversion, so a refused name is returned in its stored CP437 bytes.
    if (!host::IsUsableFinalPart(final)) return {final, RestoredNameProblem::UnusableStoredName};
    return {host::NativeNameFromDos(final)};
}

}  // namespace unvlz
