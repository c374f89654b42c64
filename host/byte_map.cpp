#include "host/byte_map.h"

#include <cassert>
#include <functional>

#include "host/cpu.h"

#if HOST_X86_FORMS
#include <immintrin.h>
#endif

namespace host {
namespace {

// The baseline form, and the tail of every vector form.
void MapPlain(const ByteMap& map, const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = map[src[i]];
}

#if HOST_X86_FORMS
// pshufb looks up 16 entries per lane, by the low nibble; each of the 16 rows
// of the table is tried and kept where the high nibble names that row.
HOST_TARGET("avx2") void MapAvx2(const ByteMap& map, const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    __m256i rows[16];
    for (int h = 0; h < 16; ++h)
        rows[h] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(map.data() + 16 * h)));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i low = _mm256_and_si256(x, nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
        __m256i result = _mm256_setzero_si256();
        for (int h = 0; h < 16; ++h) {
            const __m256i inRow = _mm256_cmpeq_epi8(high, _mm256_set1_epi8(static_cast<char>(h)));
            result = _mm256_or_si256(result, _mm256_and_si256(inRow, _mm256_shuffle_epi8(rows[h], low)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), result);
    }
    MapPlain(map, src + i, dst + i, n - i);
}

// vpermi2b looks up 128 entries from two registers by the low 7 bits; the
// top bit chooses between the table's two halves.
HOST_TARGET("avx512f,avx512bw,avx512vbmi")
void MapAvx512Vbmi(const ByteMap& map, const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    const __m512i t0 = _mm512_loadu_si512(map.data());
    const __m512i t1 = _mm512_loadu_si512(map.data() + 64);
    const __m512i t2 = _mm512_loadu_si512(map.data() + 128);
    const __m512i t3 = _mm512_loadu_si512(map.data() + 192);
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i x = _mm512_loadu_si512(src + i);
        const __m512i low = _mm512_permutex2var_epi8(t0, x, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, x, t3);
        _mm512_storeu_si512(dst + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high));
    }
    MapPlain(map, src + i, dst + i, n - i);
}

#endif

}  // namespace

void MapBytes(const ByteMap& map, const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    // The same buffer, or two apart: the vector forms load a step before they
    // store it, which in-place use survives and a partial overlap does not.
    assert(src == dst || std::less_equal<>()(src + n, dst) || std::less_equal<>()(dst + n, src));
#if HOST_X86_FORMS
    const CpuFeatures cpu = UsableCpuFeatures();
    if (cpu & kCpuAvx512Vbmi) return MapAvx512Vbmi(map, src, dst, n);
    if (cpu & kCpuAvx2) return MapAvx2(map, src, dst, n);
#endif
    MapPlain(map, src, dst, n);
}

}  // namespace host
