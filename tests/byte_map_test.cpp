// Every form of the byte substitution the CPU offers against the plain loop:
// all 256 values at every place in a vector, lengths around the vector
// widths, unaligned starts, and in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "host/byte_map.h"
#include "host/cpu.h"

namespace {

struct NamedLimit {
    const char* name;
    host::CpuFeatures features;
};

TEST(ByteMap, EveryFormMatchesThePlainLoop) {
    std::mt19937 rng(7);
    host::ByteMap map;
    std::iota(map.begin(), map.end(), 0);
    std::shuffle(map.begin(), map.end(), rng);
    map[0] = 0xFF;  // a value and its image at the table's two ends
    map[255] = 0x00;

    std::vector<std::uint8_t> input(4096 + 64);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 167 + i / 256);
    // The widest form the limit leaves is the one MapBytes runs.
    for (const NamedLimit& f : {NamedLimit{"baseline", 0}, NamedLimit{"avx2", host::kCpuAvx2},
                                NamedLimit{"avx512vbmi", host::kCpuAvx512Vbmi}}) {
        if ((host::UsableCpuFeatures() & f.features) != f.features) continue;  // not on this CPU
        const host::CpuFeatureLimit limit(f.features);
        for (std::size_t offset : {0, 1, 31}) {
            for (std::size_t n : {0, 1, 31, 32, 33, 63, 64, 65, 127, 128, 129, 1000, 4096}) {
                std::vector<std::uint8_t> want(n), got(n + 1, 0xA5);
                for (std::size_t i = 0; i < n; ++i) want[i] = map[input[offset + i]];
                host::MapBytes(map, input.data() + offset, got.data(), n);
                EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << f.name << " n=" << n;
                EXPECT_EQ(got[n], 0xA5) << f.name << " wrote past the end, n=" << n;

                std::vector<std::uint8_t> inPlace(input.begin() + offset, input.begin() + offset + n);
                host::MapBytes(map, inPlace.data(), inPlace.data(), n);
                EXPECT_EQ(inPlace, want) << f.name << " in place, n=" << n;
            }
        }
    }
}

}  // namespace
