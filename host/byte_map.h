#pragma once
// Byte-for-byte substitution through a 256-entry table, with the widest
// vector instructions this CPU offers. The program is built for any x86-64;
// the vector forms are compiled for their instruction sets alone, and each
// call chooses one from host::UsableCpuFeatures().

#include <array>
#include <cstddef>
#include <cstdint>

namespace host {

using ByteMap = std::array<std::uint8_t, 256>;

// dst[i] = map[src[i]] for i < n. src and dst may be the same buffer, but
// must not overlap otherwise.
void MapBytes(const ByteMap& map, const std::uint8_t* src, std::uint8_t* dst, std::size_t n);

}  // namespace host
