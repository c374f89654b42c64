#pragma once
// The .vlz container: the one definition of its layout, shared by the writer
// and the reader.
//
//   offset 0    28 bytes   header: "vlz", 'x', version 1.1f, name[12], size (double)
//   offset 28   256 bytes  scaled weight of every byte value, 0 = absent
//   offset 284  ...        payload: code digits packed least significant bit first
//
// Multi-byte numbers are little-endian. Digit 8j+k of the code stream is bit k
// of payload byte j (the bit of weight 1 << k); a "1" digit sets the bit. The
// last byte is padded with zero bits. No tree and no bit count are stored: the
// reader rebuilds the tree from the weights (encoder/coding_tree.h) and stops
// after `uncompressedSize` bytes.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vlz {

inline constexpr std::size_t kHeaderSize = 28;
inline constexpr std::size_t kWeightTableSize = 256;
inline constexpr std::size_t kPayloadOffset = kHeaderSize + kWeightTableSize;
inline constexpr std::size_t kStoredNameSize = 12;
inline constexpr std::array<char, 3> kMagic = {'v', 'l', 'z'};
inline constexpr char kMark = 'x';
inline constexpr float kVersion = 1.1f;

static_assert(std::endian::native == std::endian::little, "the container is little-endian; so is this code");
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "header fields are IEEE single and double");
static_assert(std::bit_cast<std::uint32_t>(kVersion) == 0x3F8CCCCDu, "version is stored as CD CC 8C 3F");
static_assert(kPayloadOffset == 284);

// Index = byte value; 0 = the value does not occur, else its weight 1..255.
using FrequencyTable = std::array<std::uint8_t, kWeightTableSize>;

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

// The final part a reader restores a stored name under: the name without its
// trailing blanks, without everything up to its last backslash or slash, and
// without a drive prefix (a letter and a colon at its start, as in
// A:NAME.TXT). Any other colon is part of the name (DPKG::VENDOR,
// XY:Z.TXT). So a stored name never places the restored file outside the
// container's directory. Empty when nothing is left.
std::string RestoredFinalPart(std::string_view storedName);

// What a reader may make of a container, judged from its header and length
// alone, in the order the reader tells the user: a file that is no container
// at all (shorter than the magic, or another magic), one that is a container
// but damaged (cut before the payload, or a size that names no byte count),
// or a sound one with the number of bytes to restore.
enum class ContainerVerdict { Invalid, Damaged, Sound };

struct ContainerCheck {
    ContainerVerdict verdict;
    std::uint64_t size;  // bytes to restore; 0 unless sound
};

// `header` as parsed from the first bytes (missing bytes read as zero),
// `length` the whole file's length in bytes.
ContainerCheck CheckContainer(const ContainerHeader& header, std::uint64_t length);

}  // namespace vlz
