#pragma once
// Byte-for-byte substitution through a 256-entry table, with the widest
// vector instructions this CPU offers. The program is built for any x86-64;
// the vector forms are compiled for their instruction sets alone and chosen
// once, at the first call, from what the CPU reports.

#include <array>
#include <cstddef>
#include <cstdint>

namespace host {

using ByteMap = std::array<std::uint8_t, 256>;

// dst[i] = map[src[i]] for i < n. src and dst may be the same buffer, but
// must not overlap otherwise.
void MapBytes(const ByteMap& map, const std::uint8_t* src, std::uint8_t* dst, std::size_t n);

// The forms MapBytes chooses from, for tests. A form the CPU lacks is null.
namespace byte_map_forms {
using Form = void (*)(const ByteMap&, const std::uint8_t*, std::uint8_t*, std::size_t);
void Plain(const ByteMap& map, const std::uint8_t* src, std::uint8_t* dst, std::size_t n);
Form Avx2();       // 16 nibble rows, 32 bytes a step
Form Avx512Vbmi(); // four 64-byte table registers, 64 bytes a step
}  // namespace byte_map_forms

}  // namespace host
