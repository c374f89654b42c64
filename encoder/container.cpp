#include "encoder/container.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vlz {

HeaderBytes SerializeHeader(const ContainerHeader& header) {
    HeaderBytes bytes{};
    std::memcpy(bytes.data() + 0, header.magic.data(), 3);
    std::memcpy(bytes.data() + 3, &header.mark, 1);
    std::memcpy(bytes.data() + 4, &header.version, 4);
    std::memcpy(bytes.data() + 8, header.name.data(), kStoredNameSize);
    std::memcpy(bytes.data() + 20, &header.uncompressedSize, 8);
    return bytes;
}

ContainerHeader ParseHeader(std::span<const std::byte, kHeaderSize> bytes) {
    ContainerHeader header;
    std::memcpy(header.magic.data(), bytes.data() + 0, 3);
    std::memcpy(&header.mark, bytes.data() + 3, 1);
    std::memcpy(&header.version, bytes.data() + 4, 4);
    std::memcpy(header.name.data(), bytes.data() + 8, kStoredNameSize);
    std::memcpy(&header.uncompressedSize, bytes.data() + 20, 8);
    return header;
}

std::array<char, kStoredNameSize> StoredNameField(std::string_view name) {
    std::array<char, kStoredNameSize> field;
    // Blanks, not zeros, fill a short name, because RestoredFinalPart strips only blanks from the
    // end. A name of 12 or more fills the field with no terminator.
    field.fill(' ');
    std::memcpy(field.data(), name.data(), std::min(name.size(), kStoredNameSize));
    return field;
}

namespace {

// The exact number of bytes to restore: a whole, finite, non-negative number
// that a double holds exactly. Anything else comes from a damaged header.
// Whole: in that range the cast drops only a fraction, and gives back the
// number itself where there is none (no call of the math library's floor).
bool SizeIsSound(double size) {
    return std::isfinite(size) && size >= 0.0 && size <= 9007199254740992.0 &&
           static_cast<double>(static_cast<std::uint64_t>(size)) == size;
}

}  // namespace

ContainerCheck CheckContainer(const ContainerHeader& header, std::uint64_t length) {
    if (length < kMagic.size() || header.magic != kMagic) return {ContainerVerdict::Invalid, 0};
    // The writer never makes a container shorter than header and table.
    if (length < kPayloadOffset) return {ContainerVerdict::Damaged, 0};
    if (!SizeIsSound(header.uncompressedSize)) return {ContainerVerdict::Damaged, 0};
    return {ContainerVerdict::Sound, static_cast<std::uint64_t>(header.uncompressedSize)};  // -0.0 becomes 0
}

std::string RestoredFinalPart(std::string_view storedName) {
    // For an all-blank name npos + 1 wraps to 0, which leaves it empty.
    std::string_view name = storedName.substr(0, storedName.find_last_not_of(' ') + 1);
    if (const auto last = name.find_last_of("\\/"); last != std::string_view::npos) name.remove_prefix(last + 1);
    // Tested after the cut, so "DIR\A:X.TXT" becomes "A:X.TXT" and then "X.TXT".
    const bool drive = name.size() >= 2 && name[1] == ':' &&
                       ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    if (drive) name.remove_prefix(2);
    return std::string(name);
}

}  // namespace vlz
