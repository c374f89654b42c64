#pragma once
// The .vlz container: the one definition of its layout, shared by the writer
// and the reader.
//
//   offset 0    28 bytes   header: "vlz", 'x', version 1.1f, name[12], size (double)
//   offset 28   256 bytes  scaled weight of every byte value, 0 = absent
//   offset 284  ...        payload: code digits packed least significant bit first
//
// Multi-byte numbers are little-endian. Digit 8j+k of the code stream is bit k
// of payload byte j; a "1" digit sets the bit. The last byte is padded with
// zero bits. No tree and no bit count are stored: the reader rebuilds the tree
// from the weights and stops after `uncompressedSize` bytes.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vlz {

inline constexpr std::size_t kHeaderSize = 28;
inline constexpr std::size_t kTableSize = 256;
inline constexpr std::size_t kPayloadOffset = kHeaderSize + kTableSize;
inline constexpr std::size_t kStoredNameSize = 12;
inline constexpr std::array<char, 3> kMagic = {'v', 'l', 'z'};
inline constexpr char kMark = 'x';
inline constexpr float kVersion = 1.1f;

static_assert(std::endian::native == std::endian::little, "the container is little-endian; so is this code");
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "header fields are IEEE single and double");
static_assert(std::bit_cast<std::uint32_t>(kVersion) == 0x3F8CCCCDu, "version is stored as CD CC 8C 3F");
static_assert(kPayloadOffset == 284);

// Index = byte value; 0 = the value does not occur, else its weight 1..255.
using FrequencyTable = std::array<std::uint8_t, kTableSize>;

struct ContainerHeader {
    std::array<char, 3> magic = kMagic;
    char mark = kMark;
    float version = kVersion;
    std::array<char, kStoredNameSize> name{};
    double uncompressedSize = 0.0;
};

using HeaderBytes = std::array<std::byte, kHeaderSize>;

HeaderBytes SerializeHeader(const ContainerHeader& header);
ContainerHeader ParseHeader(std::span<const std::byte, kHeaderSize> bytes);

// The header's name field: the name cut after 12 characters or blank-padded.
std::array<char, kStoredNameSize> StoredNameField(std::string_view name);

// Entry k is 2^k: the weight of bit k of a payload byte, built by raising
// 2.0 to the power k and rounding to a 16-bit integer. The packer and the
// decoders place and read bits with the equivalent shifts (1 << k).
using BitWeights = std::array<std::int16_t, 9>;
BitWeights BuildBitWeights();

}  // namespace vlz
