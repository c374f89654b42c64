#pragma once
// The name trailer: what a container carries after its payload where the
// header's 12-character name field cannot give the file's exact name back,
// or where the writer was asked for a checksum.
//
//   offset   size  field
//   0        4     magic "VLZn" (56 4C 5A 6E)
//   4        2     N, the name's length in bytes, 0 to kMostTrailerNameBytes
//   6        N     the file's final name part, its bytes exactly as the file
//                  system holds them (no terminator; N = 0: no name)
//   6 + N    8     XXH3-64 (seed 0) of the restored bytes
//   14 + N   4     L, the trailer's whole length: kTrailerFixedBytes + N
//   18 + N   4     CRC-32 (the common one: reflected 0xEDB88320, as zlib's
//                  crc32) of bytes 0 .. 17 + N of the trailer
//
// Numbers are little-endian, as in the header. A reader of the format alone
// never looks past the last code of the payload, so it still restores the
// content, under the 12 characters. A reader that knows the trailer finds it
// from either end: from the front right after the last code (a stream), or
// from the back by its last 8 bytes (a file, before decoding). Only bytes
// that agree on all three counts (magic, length, check) are a trailer, so
// damaged or foreign bytes after a payload are never taken for one.
//
// The magic differs from the container's own "vlz", so a trailer is never
// taken for the next container of a stream, nor the other way round.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encoder/read_at.h"

namespace vlz {

inline constexpr std::array<std::byte, 4> kTrailerMagic = {std::byte{0x56}, std::byte{0x4C}, std::byte{0x5A},
                                                           std::byte{0x6E}};
// Magic, name length, checksum, whole length and check.
inline constexpr std::size_t kTrailerFixedBytes = 4 + 2 + 8 + 4 + 4;
// The bytes in front of the name: the magic and the name's length.
inline constexpr std::size_t kTrailerHeadBytes = 4 + 2;
// The bytes behind the name: checksum, length and check.
inline constexpr std::size_t kTrailerTailBytes = 8 + 4 + 4;
// A Linux name part has at most 255 bytes; other systems allow more, and a
// bound keeps a damaged length from asking for megabytes.
inline constexpr std::size_t kMostTrailerNameBytes = 4095;
inline constexpr std::size_t kMostTrailerBytes = kTrailerFixedBytes + kMostTrailerNameBytes;
static_assert(kTrailerHeadBytes + kTrailerTailBytes == kTrailerFixedBytes);

struct NameTrailer {
    std::string name;            // the exact final name part; empty for none
    std::uint64_t checksum = 0;  // XXH3-64 of the restored bytes
    bool operator==(const NameTrailer&) const = default;
};

// The trailer's bytes. The name must be at most kMostTrailerNameBytes long.
std::vector<std::byte> SerializeTrailer(const NameTrailer& trailer);

// The trailer that `bytes` are, exactly and whole: nothing when they are
// not one (another magic or length, a check that fails).
std::optional<NameTrailer> ParseTrailer(std::span<const std::byte> bytes);

// The whole length a trailer ending with these 8 bytes (its length and its
// check) claims, when that length is one a trailer can have; the caller then
// parses that many bytes.
std::optional<std::size_t> TrailerLengthFromEnd(std::span<const std::byte, 8> lastBytes);

// The whole length a trailer starting with these bytes (its magic and name
// length) has, when they start one.
std::optional<std::size_t> TrailerLengthFromStart(std::span<const std::byte, kTrailerHeadBytes> firstBytes);

// What comes first among `bytes`, for codes that ended before their trailer
// or ran on into it (a changed bit, a changed size), which must still meet
// its checksum: a whole trailer (at its magic, with a length that fits and a
// check that holds), which is theirs, and where it ends; or the header of a
// sound container, after which any trailer is that container's. Neither
// when nothing whole is among them.
struct TrailerSearch {
    std::optional<NameTrailer> trailer;
    std::size_t end = 0;     // just past the trailer
    bool container = false;  // a sound header came first
};
TrailerSearch FirstTrailerOrContainerIn(std::span<const std::byte> bytes);

// The trailer a container of `length` bytes ends with, read through
// `readAt` (bytes from an offset; fewer only at the end), and its length:
// nothing when the container's last bytes are no trailer, or it is too short
// to hold one behind its header and table.
struct FoundTrailer {
    NameTrailer trailer;
    std::size_t length = 0;
};
std::optional<FoundTrailer> TrailerAtEnd(std::uint64_t length, const ReadAt& readAt);

// CRC-32 of `bytes`, continuing from `crc` (0 to begin).
std::uint32_t Crc32(std::span<const std::byte> bytes, std::uint32_t crc = 0);

// The name a trailer gives the restored file: its last part after any "/"
// (a trailer's name is one name part, but a hostile one could hold a path),
// and nothing when that part could not name a file here ("", ".", "..", or
// a NUL byte). A backslash or a colon is a letter of the name.
std::optional<std::string> TrailerFinalPart(std::string_view name);

}  // namespace vlz
