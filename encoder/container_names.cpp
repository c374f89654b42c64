/*
 * Turns an input's name into its container's name, and reads back which file an existing container
 * holds. Writing and reading share RestoredNameOf: FieldGivesBack uses it to test a field about to
 * be stored, NameHeldBy to name what an old container keeps. Nothing here opens or changes a file;
 * NameHeldBy reads through the occupant it is given.
 */
#include "encoder/container_names.h"

#include "encoder/name_trailer.h"
#include "host/destination.h"
#include "host/dos_name.h"
#include "host/path.h"
#include "host/text.h"

namespace vlz {

std::string ContainerNameFor(std::string_view inputName) {
    const host::SplitName split = host::SplitAtLastSeparator(inputName);
    // Without a dot, find gives npos and the whole part stays; ".profile" leaves an empty stem, so
    // ".vlz".
    const std::string_view stem = split.final.substr(0, split.final.find('.'));
    return std::string(split.directory) + std::string(stem) + ".vlz";
}

std::string ContainerEntryFor(std::string_view final, const std::optional<std::string>& suffix) {
    if (suffix) return std::string(final) + *suffix;
    return host::LowerCase(final.substr(0, final.find('.'))) + ".vlz";
}

std::string FinalPartAsTyped(std::string_view argument) {
    return std::string(host::SplitAtLastSeparator(argument).final);
}

std::string StripDirectory(std::string_view name) { return std::string(host::SplitAtLastSeparator(name).final); }

std::string RestoredNameOf(const std::array<char, kStoredNameSize>& field) {
    return host::NativeNameFromDos(RestoredFinalPart(std::string_view(field.data(), field.size())));
}

bool FieldGivesBack(const std::array<char, kStoredNameSize>& field, std::string_view exactName) {
    return RestoredNameOf(field) == exactName;
}

HeldName NameHeldBy(const host::Occupant& there) {
    const auto readAt = [&](std::uint64_t at, std::span<std::byte> bytes) { return there.ReadAt(at, bytes); };
    const std::uint64_t length = there.state().size;
    HeaderBytes bytes{};  // missing bytes read as zero
    readAt(0, bytes);
    const ContainerHeader header = ParseHeader(bytes);
    // A damaged container still counts as one, and its name is still read.
    if (CheckContainer(header, length).verdict == ContainerVerdict::Invalid) return {};
    // The trailer wins over the field; one whose name has no final part gives an empty name.
    if (const auto found = TrailerAtEnd(length, readAt))
        return {true, TrailerFinalPart(found->trailer.name).value_or(std::string())};
    return {true, RestoredNameOf(header.name)};
}

}  // namespace vlz
