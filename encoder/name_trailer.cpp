/*
 * Builds the bytes of a name trailer and recognises them again, from either end or in the middle
 * of other bytes. Each search first reads a claimed length from a few bytes, bounds it, and only
 * then hands exactly that many bytes to ParseTrailer, which alone decides whether they are a
 * trailer. Writer and parser share one layout through Put, Get and Crc32, so a change to a field's
 * place or width must be made on both sides.
 */
#include "encoder/name_trailer.h"

#include <algorithm>
#include <cstring>

#include "encoder/container.h"

namespace vlz {
namespace {

// A table of 256 entries, made once at compile time: the CRC of each byte
// value, for the usual byte-at-a-time loop. A trailer is a few dozen bytes,
// so nothing faster is worth its code.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // One step per bit, lowest first: the bit shifted out decides whether the polynomial is
        // folded in.
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// Lowest byte first: the value 300 in 2 bytes is appended as 2C 01.
void Put(std::vector<std::byte>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}

// Walks from the highest byte down to undo Put. There is no bounds check, so the caller makes sure
// that at + count lies within the bytes.
std::uint64_t Get(std::span<const std::byte> bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

}  // namespace

// The inversions on entry and exit cancel between calls, so passing one call's result to the next
// gives the CRC of both pieces joined. Empty input returns crc unchanged.
std::uint32_t Crc32(std::span<const std::byte> bytes, std::uint32_t crc) {
    crc = ~crc;
    for (const std::byte b : bytes) crc = kCrcTable[(crc ^ static_cast<std::uint8_t>(b)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::vector<std::byte> SerializeTrailer(const NameTrailer& trailer) {
    // A longer name is cut here, since the readers refuse any length above the bound.
    const std::size_t n = std::min(trailer.name.size(), kMostTrailerNameBytes);
    std::vector<std::byte> out(kTrailerMagic.begin(), kTrailerMagic.end());
    out.reserve(kTrailerFixedBytes + n);
    Put(out, n, 2);
    const auto* name = reinterpret_cast<const std::byte*>(trailer.name.data());
    out.insert(out.end(), name, name + n);
    Put(out, trailer.checksum, 8);
    Put(out, kTrailerFixedBytes + n, 4);
    // The CRC is taken before its own bytes are appended, so it covers everything in front of
    // them, the length included.
    Put(out, Crc32(out), 4);
    return out;
}

std::optional<std::size_t> TrailerLengthFromEnd(std::span<const std::byte, 8> lastBytes) {
    const std::uint64_t length = Get(lastBytes, 0, 4);
    if (length < kTrailerFixedBytes || length > kMostTrailerBytes) return std::nullopt;
    return static_cast<std::size_t>(length);
}

std::optional<std::size_t> TrailerLengthFromStart(std::span<const std::byte, kTrailerHeadBytes> firstBytes) {
    if (!std::equal(kTrailerMagic.begin(), kTrailerMagic.end(), firstBytes.begin())) return std::nullopt;
    const std::uint64_t n = Get(firstBytes, 4, 2);
    if (n > kMostTrailerNameBytes) return std::nullopt;
    return static_cast<std::size_t>(kTrailerFixedBytes + n);
}

std::optional<NameTrailer> ParseTrailer(std::span<const std::byte> bytes) {
    // Checked first, because taking the head and subtracting the fixed size below both need at
    // least that many bytes.
    if (bytes.size() < kTrailerFixedBytes || bytes.size() > kMostTrailerBytes) return std::nullopt;
    const auto length = TrailerLengthFromStart(bytes.first<kTrailerHeadBytes>());
    if (!length || *length != bytes.size()) return std::nullopt;
    const std::size_t n = bytes.size() - kTrailerFixedBytes;
    // With a 5-byte name the trailer has 27 bytes: checksum at 11, this length at 19, CRC at 23.
    if (Get(bytes, kTrailerHeadBytes + n + 8, 4) != bytes.size()) return std::nullopt;
    if (Get(bytes, bytes.size() - 4, 4) != Crc32(bytes.first(bytes.size() - 4))) return std::nullopt;
    NameTrailer trailer;
    trailer.name.assign(reinterpret_cast<const char*>(bytes.data()) + kTrailerHeadBytes, n);
    trailer.checksum = Get(bytes, kTrailerHeadBytes + n, 8);
    return trailer;
}

std::optional<FoundTrailer> TrailerAtEnd(std::uint64_t length, const ReadAt& readAt) {
    // This also keeps the subtractions below from wrapping around.
    if (length < kPayloadOffset + kTrailerFixedBytes) return std::nullopt;
    std::array<std::byte, 8> last{};
    if (readAt(length - last.size(), last) != last.size()) return std::nullopt;
    const auto claimed = TrailerLengthFromEnd(last);
    // A claim reaching back before the payload's start is refused before anything is allocated for
    // it.
    if (!claimed || *claimed > length - kPayloadOffset) return std::nullopt;
    std::vector<std::byte> bytes(*claimed);
    if (readAt(length - *claimed, bytes) != bytes.size()) return std::nullopt;
    auto trailer = ParseTrailer(bytes);
    if (!trailer) return std::nullopt;
    return FoundTrailer{std::move(*trailer), *claimed};
}

TrailerSearch FirstTrailerOrContainerIn(std::span<const std::byte> bytes) {
    const auto startsWith = [&](std::size_t at, auto magic) {
        return at + magic.size() <= bytes.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
    };
    // A magic whose length or check fails does not end the search; it goes on at the next byte.
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (startsWith(at, kTrailerMagic) && at + kTrailerHeadBytes <= bytes.size()) {
            const auto length = TrailerLengthFromStart(bytes.subspan(at).first<kTrailerHeadBytes>());
            if (length && *length <= bytes.size() - at)
                if (auto trailer = ParseTrailer(bytes.subspan(at, *length)))
                    return {std::move(trailer), at + *length, false};
        }
        // The length of what follows a header is unknown here: only the
        // header itself is judged.
        if (startsWith(at, kMagic) && at + kHeaderSize <= bytes.size() &&
            CheckContainer(ParseHeader(bytes.subspan(at).first<kHeaderSize>()), UINT64_MAX).verdict ==
                ContainerVerdict::Sound)
            return {std::nullopt, 0, true};
    }
    return {};
}

std::optional<std::string> TrailerFinalPart(std::string_view name) {
    // "a/b" gives "b", while "a/" leaves an empty part and so gives nothing.
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(name);
}

}  // namespace vlz
