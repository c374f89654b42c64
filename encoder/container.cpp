#include "encoder/container.h"

#include <algorithm>
#include <cmath>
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
    field.fill(' ');
    std::memcpy(field.data(), name.data(), std::min(name.size(), kStoredNameSize));
    return field;
}

BitWeights BuildBitWeights() {
    BitWeights weights{};
    for (int k = 0; k < 9; ++k) weights[k] = static_cast<std::int16_t>(std::nearbyint(std::pow(2.0, k)));
    return weights;
}

}  // namespace vlz
